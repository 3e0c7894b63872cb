"""The README's Python section: its example prints what the README says."""
import os
import re
import subprocess
import sys

from conftest import tool


def test_the_readme_example_prints_what_it_shows():
    with open(tool("VEK_README"), encoding="utf-8") as f:
        readme = f.read()
    section = re.search(r"^## Python\n(.*?)^## ", readme, re.S | re.M).group(1)
    code, shown = re.search(r"```python\n(.*?)```\n\nprints\n\n```text\n(.*?)```", section, re.S).groups()
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown
