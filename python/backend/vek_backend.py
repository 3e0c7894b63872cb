"""The build backend of the vek package (PEP 517), which needs setuptools alone.

setuptools' compiler builds the extension, vek._vek, from the binding's
sources in src/ and the library's own, as CMakeLists.txt lists them in
VEK_SOURCES, so that the extension carries the whole library. The include
tree is laid out as CMake lays out the build tree's: the headers of
VEK_PUBLIC_HEADERS under include/vek (code/embed/vek.hpp as vek/vek.hpp,
code/global/util.hpp as vek/global/util.hpp) and the version header made
from cmake/version.h.in. The wheel is written here, as the setuptools of
Debian 12 would need the wheel package for it.

The package builds from python/ inside the source tree: pip builds a local
folder where it stands. VEK_BUILD_JOBS (4 unless set) is how many sources
are compiled at once; CXXFLAGS is added to the compiler's options.
"""
import base64
import hashlib
import os
import re
import shlex
import shutil
import sys
import sysconfig
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

PACKAGE = Path(__file__).resolve().parent.parent  # python/
ROOT = PACKAGE.parent
SUMMARY = "The front end of the vek language for Python: tokenizer, classifier, documents"


def _cmake():
    """VEK_SOURCES, VEK_PUBLIC_HEADERS and the version of CMakeLists.txt."""
    path = ROOT / "CMakeLists.txt"
    if not path.is_file():
        raise RuntimeError(f"no vek source tree around {PACKAGE}: the package builds from python/ "
                           "inside it")
    text = path.read_text()

    def listed(name):
        m = re.search(r"\bset\(%s\s+([^)]*)\)" % name, text)
        if m is None:
            raise RuntimeError(f"{path} sets no {name}")
        return m.group(1).split()

    version = re.search(r"\bproject\(vek\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if version is None:
        raise RuntimeError(f"{path} gives no version of vek")
    return listed("VEK_SOURCES"), listed("VEK_PUBLIC_HEADERS"), version.groups()


def _include_tree(include, headers, version):
    """The public headers as <vek/...>, and vek/version.h."""
    for header in headers:
        target = include / "vek" / re.sub(r"^code/(embed/)?", "", header)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(ROOT / header, target)
    text = (ROOT / "cmake" / "version.h.in").read_text()
    values = {"PROJECT_VERSION": ".".join(version), "PROJECT_VERSION_MAJOR": version[0],
              "PROJECT_VERSION_MINOR": version[1], "PROJECT_VERSION_PATCH": version[2]}
    text = re.sub(r"@(\w+)@", lambda m: values[m.group(1)], text)
    (include / "vek" / "version.h").write_text(text)


def _pybind11_include():
    """Where pybind11's headers are, when not in the compiler's own folders."""
    try:
        import pybind11
        return [pybind11.get_include()]
    except ImportError:
        pass
    for folder in ("/usr/include", "/usr/local/include"):
        if os.path.isfile(os.path.join(folder, "pybind11", "pybind11.h")):
            return []  # the compiler looks there already
    raise RuntimeError("pybind11's headers are missing (Debian: pybind11-dev)")


def _build_extension(work):
    from setuptools import Distribution, Extension
    from setuptools.command.build_ext import build_ext

    python_include = sysconfig.get_paths()["include"]
    if not os.path.isfile(os.path.join(python_include, "Python.h")):
        raise RuntimeError(f"Python.h is missing from {python_include} (Debian: python3-dev)")
    sources, headers, version = _cmake()
    include = work / "include"
    _include_tree(include, headers, version)
    jobs = int(os.environ.get("VEK_BUILD_JOBS", "4"))

    class BuildExt(build_ext):
        # The sources compiled side by side, `jobs` at a time.
        def build_extension(self, ext):
            compile_one = self.compiler.compile

            def compile_all(files, **options):
                with ThreadPoolExecutor(max(1, jobs)) as pool:
                    done = pool.map(lambda f: compile_one([f], **options), files)
                    return [obj for objects in done for obj in objects]

            self.compiler.compile = compile_all
            super().build_extension(ext)

    extension = Extension(
        "vek._vek",
        sources=[str(p) for p in sorted((PACKAGE / "src").glob("*.cpp"))] +
        [str(ROOT / s) for s in sources],
        # <vek/...> from the include tree; the library's sources include
        # their own headers from code/, as CMake has them.
        include_dirs=[str(include), str(ROOT / "code")] + _pybind11_include(),
        language="c++",
        # Python's headers as a system's, so that the warnings are the
        # project's own alone; CXXFLAGS last, as a C++ build takes them.
        extra_compile_args=["-std=c++20", "-O3", "-g0", "-fvisibility=hidden", "-Wall", "-Wextra",
                            "-Wpedantic", "-isystem", python_include] +
        shlex.split(os.environ.get("CXXFLAGS", "")),
    )
    command = BuildExt(Distribution({"name": "vek", "ext_modules": [extension]}))
    command.build_lib = str(work / "lib")
    command.build_temp = str(work / "temp")
    command.ensure_finalized()
    command.run()
    return Path(command.get_ext_fullpath("vek._vek")), ".".join(version)


def _tag():
    """The wheel's interpreter, ABI and platform tags."""
    version = "%d%d" % sys.version_info[:2]
    interpreter = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, "py") + version
    abi = interpreter + getattr(sys, "abiflags", "")
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{interpreter}-{abi}-{platform}"


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory() as work:
        extension, version = _build_extension(Path(work))
        files = {}
        for pattern in ("*.py", "*.pyi", "py.typed"):
            for path in sorted((PACKAGE / "vek").glob(pattern)):
                files[f"vek/{path.name}"] = path.read_bytes()
        files[f"vek/{extension.name}"] = extension.read_bytes()
    info = f"vek-{version}.dist-info"
    tag = _tag()
    files[f"{info}/METADATA"] = (
        f"Metadata-Version: 2.1\nName: vek\nVersion: {version}\nSummary: {SUMMARY}\n"
        "License: MIT\nRequires-Python: >=3.8\n").encode()
    files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: vek_backend\n"
                              f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
    files[f"{info}/top_level.txt"] = b"vek\n"
    record = "".join(_record_line(name, data) for name, data in files.items())
    files[f"{info}/RECORD"] = (record + f"{info}/RECORD,,\n").encode()
    name = f"vek-{version}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files.items():
            wheel.writestr(path, data)
    return name


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("the vek package builds from the vek source tree; it has no sdist")
