"""The shape every module keeps: its entry point, its binding files and its test folder."""
import ast
import fnmatch
import pathlib
import re

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
MODULE_DIRS = sorted(p.parent for p in (ROOT / "native").rglob("module.cpp"))


def binding_files(folder):
    return [folder / "module.cpp"] + sorted(folder.glob("register_*.cpp"))


@pytest.mark.parametrize("folder", MODULE_DIRS, ids=lambda p: str(p.relative_to(ROOT / "native")))
def test_module_entry_and_typed_bindings(folder):
    entry = (folder / "module.cpp").read_text()
    # The layer's entry; pybind11's macro is routed to it by the layer's headers.
    assert re.search(r"^(QL_MODULE|PYBIND11_MODULE)\(" + folder.name + r", m\)", entry, re.M)
    assert re.search(r'#include "common/(module_entry|pyclass)\.hpp"', entry)
    for path in binding_files(folder):
        # Arguments are bound by the layer to typed parameters, never read by position.
        assert not re.search(r"\ba\[\d+\]", path.read_text()), path


def test_each_register_file_is_called_from_module_cpp():
    for folder in MODULE_DIRS:
        entry = (folder / "module.cpp").read_text()
        for path in folder.glob("register_*.cpp"):
            assert f"{path.stem}(m)" in entry, path


# The class layer's own test module declares its probe classes beside their work.
LAYER_PROBE = ROOT / "tests" / "native" / "layer_probe.cpp"


def is_binding_file(path):
    return path.name == "module.cpp" or (path.name.startswith("register_") and path.suffix == ".cpp")


def without_comments(code):
    return re.sub(r"/\*.*?\*/|//[^\n]*", "", code, flags=re.S)


def test_classes_and_functions_are_declared_only_in_binding_files():
    # What Python sees is read in module.cpp and the register files it calls;
    # the work files beside them hold no declaration.
    declaration = re.compile(r"\bql::(Class|def)\(")
    sources = [*(ROOT / "native").rglob("*.[ch]pp"), *(ROOT / "tests").rglob("*.[ch]pp")]
    found = []
    for path in sorted(sources):
        if is_binding_file(path) or path == LAYER_PROBE:
            continue
        text = without_comments(path.read_text())
        found += [f"{path.relative_to(ROOT)}: {m.group(0)}" for m in declaration.finditer(text)]
    assert found == []


def test_test_file_names_are_unique():
    names = [p.name for p in (ROOT / "tests").rglob("*.py") if p.name != "conftest.py"]
    assert len(names) == len(set(names))


def test_no_test_file_imports_conftest():
    # pytest loads every conftest.py under the one name `conftest`: a file that
    # imports it by name gets whichever was loaded last, and collecting two
    # folders together fails. Shared helpers live in named modules.
    importing = [str(p.relative_to(ROOT)) for p in sorted((ROOT / "tests").rglob("*.py"))
                 if re.search(r"^\s*(from\s+conftest\s+import|import\s+conftest\b)", p.read_text(), re.M)]
    assert importing == []


def test_kernels_hold_no_python():
    for path in (ROOT / "native" / "kernels").rglob("*"):
        if path.suffix in (".cpp", ".hpp", ".h"):
            assert not re.search(r"#include\s*[<\"](Python\.h|pybind11/)", path.read_text()), path


def test_private_interpreter_api_only_in_the_compatibility_header():
    # One file to audit on a Python upgrade.
    # The process pool's private attributes (and those of its queues, locks
    # and threads) are watched there too.
    pool_private = ("_pool", "_maxtasksperchild", "_worker_handler", "_task_handler", "_result_handler",
                    "_change_notifier", "_state", "_inqueue", "_outqueue", "_cache", "_reader", "_writer",
                    "_rlock", "_wlock", "_semlock", "_count")
    private = re.compile(r"\b_Py[A-Z]\w*|\bPyUnicode_READY\b|\bPyASCIIObject\b|"
                         + "|".join('"%s"' % name for name in pool_private))
    allowed = ROOT / "native" / "common" / "interpreter_compat.hpp"
    users = [p for p in (ROOT / "native").rglob("*.[ch]pp") if p != allowed and private.search(p.read_text())]
    assert users == []


def own_names_read_at_call_time(folder):
    """The names a module reads from its own namespace when a function runs: the
    literal names of its calls of the layer's `globals`."""
    names = set()
    for path in sorted(folder.glob("*.[ch]pp")):
        text = path.read_text()
        for call in re.finditer(r"\bglobals\(", text):
            literal = re.match(r'"(\w+)"\)', text[call.end():])
            # A name passed in a variable could not be checked against the README.
            line = text.count("\n", 0, call.start()) + 1
            assert literal, f"{path}:{line}: a call of globals that does not name its global with a literal"
            names.add(literal.group(1))
    return names


def readme_call_time_table():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("| module | names read at call time |", 1)[1].split("\n\n", 1)[0]
    rows = {}
    for module, cell in re.findall(r"^\| `([\w.]+)` \| (.*) \|$", section, re.M):
        names = re.findall(r"`(\w+)`", cell)
        assert names == sorted(set(names)), f"{module}: names listed twice or out of order"
        rows[module] = set(names)
    return rows


def test_readme_lists_the_names_each_module_reads_at_call_time():
    read = {}
    for folder in MODULE_DIRS:
        names = own_names_read_at_call_time(folder)
        if names:
            read[".".join(folder.relative_to(ROOT / "native").parts)] = names
    assert readme_call_time_table() == read


def test_module_attr_reads_only_other_modules_names():
    # A module's own names go through `globals` (NameError when missing);
    # module_attr, which would answer AttributeError, names another module.
    for folder in MODULE_DIRS:
        dotted = "quarn_libs." + ".".join(folder.relative_to(ROOT / "native").parts)
        for path in sorted(folder.glob("*.[ch]pp")):
            text = path.read_text()
            for call in re.finditer(r"\bmodule_attr\(", text):
                module = re.match(r'"([\w.]+)",', text[call.end():])
                line = text.count("\n", 0, call.start()) + 1
                assert module and module.group(1) != dotted, f"{path}:{line}: module_attr of the module's own names"


def test_scripts_install_resets_every_project_option():
    # scripts/install clears the options from its build folder's cache on each
    # run, by a CMake -U pattern, so that an option set once does not stick.
    resets = re.findall(r"-U(\S+?)[\s\"]", (ROOT / "scripts" / "install").read_text())
    options = re.findall(r"^\s*option\(\s*(\w+)", (ROOT / "CMakeLists.txt").read_text(), re.M | re.I)
    assert resets and options
    assert [o for o in options if not any(fnmatch.fnmatchcase(o, pattern) for pattern in resets)] == []


def test_ci_runs_every_hostile_table_under_the_debug_allocator():
    # .ci/run finds the tables by their name and runs them under
    # PYTHONMALLOC=debug: a table named otherwise would be left out.
    ci = (ROOT / ".ci" / "run").read_text()
    assert "-name 'test_*_hostile.py'" in ci and "PYTHONMALLOC=debug scripts/test" in ci
    # So are the tests of code that runs mid-call.
    assert "-name 'test_*_reentrant.py'" in ci
    # A table's tests are made at the top of its file (the harness's own
    # tests make tables of toys inside their functions).
    building = {p for p in (ROOT / "tests").rglob("test_*.py") if any(
        isinstance(node, ast.Assign) and isinstance(node.value, ast.Call)
        and getattr(node.value.func, "id", None) == "make_hostile_tests" for node in ast.parse(p.read_text()).body)}
    assert building == set((ROOT / "tests").rglob("test_*_hostile.py"))


PROBE_FIXTURES = {"layer_probe", "layer_probe_path"}


def takes_the_probe(path):
    tree = ast.parse(path.read_text())
    return any(arg.arg in PROBE_FIXTURES for node in ast.walk(tree)
               if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) for arg in node.args.args)


def test_readme_names_every_test_file_that_skips_without_the_probe():
    # The reader of a run against an installed package learns from it which
    # files skip, and why.
    taking = {str(p.relative_to(ROOT)) for p in (ROOT / "tests").rglob("test_*.py") if takes_the_probe(p)}
    readme = (ROOT / "README.md").read_text()
    paragraph = readme.split("The tests that take the `layer_probe` or `layer_probe_path` fixture", 1)[1]
    named = set(re.findall(r"`(tests/[\w/]+\.py)`", paragraph.split("\n\n", 1)[0])) - {"tests/conftest.py",
                                                                                       "tests/test_layout.py"}
    assert named == taking
