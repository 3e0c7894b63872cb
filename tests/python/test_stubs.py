"""The type stubs declare what the package has: the same public names, and
for each class the same public members."""
import ast
import inspect
import os

import vek


def stub_classes():
    path = os.path.join(os.path.dirname(vek.__file__), "__init__.pyi")
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    names, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {n.name for n in node.body
                                  if isinstance(n, ast.FunctionDef)} | {
                n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
            names.add(node.name)
        elif isinstance(node, ast.FunctionDef):
            names.add(node.name)
    return {n for n in names if not n.startswith("_")}, classes


def public(members):
    return {m for m in members if not m.startswith("_") or m in ("__len__", "__getitem__",
                                                                  "__iter__", "__init__")}


def test_the_stubs_declare_what_the_package_has():
    names, classes = stub_classes()
    assert names == set(vek.__all__)
    assert os.path.isfile(os.path.join(os.path.dirname(vek.__file__), "py.typed"))
    for name, members in classes.items():
        runtime = getattr(vek, name)
        if issubclass(runtime, (int, tuple, Exception)):
            # An enumeration's members, a named tuple's fields, an error's
            # attributes (an instance's).
            declared = {m for m in members if not m.startswith("_")}
            example = runtime(vek.Status.IO, "m", 0) if runtime is vek.Error else runtime
            assert declared <= set(dir(example)), name
            continue
        own = {m for m, _ in inspect.getmembers(runtime)} - set(dir(object))
        assert public(members) - {"__init__"} == public(own) - {"__init__"}, name
