"""bench/bench_builds.py times other builds of the package beside the running
one: what it takes each --build to be, and the runs it refuses before it
times anything. Only the resolving runs here, never a timed job; the
refused runs carry a short job and one round all the same, so that a
script that wrongly goes on to time them still ends soon. The other benches
that time builds beside the running one (bench_membership.py,
bench_hash_tables.py --seeds) name and refuse them the same way. The tables
of scans on each layout and dtype are checked untimed, on short columns:
each job hands its scan the layout its name gives and answers as the
rendering beside it, and the columns hold the mixes their names give."""
import importlib
import importlib.util
import os
import pathlib
import shlex
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quarn_libs

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "bench" / "bench_builds.py"
PACKAGE = pathlib.Path(quarn_libs.__file__).resolve().parent  # the build under test


@pytest.fixture
def bench(monkeypatch):
    monkeypatch.syspath_prepend(str(SCRIPT.parent))
    location = importlib.util.spec_from_file_location("bench_builds", SCRIPT)
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


@pytest.fixture
def stand_in(tmp_path):
    """A folder holding a package of the same name with nothing in it but
    the modules the script asks about: another build, as far as resolving
    goes."""
    root = tmp_path / "stand_in"
    (root / "quarn_libs" / "utils").mkdir(parents=True)
    for name in ("__init__.py", "utils/__init__.py", "utils/prep_kernels.py"):
        (root / "quarn_libs" / name).write_text("")
    return root


def this_build(tmp_path, stand_in):
    return [f"--build=x={PACKAGE.parent}"]


def interpreter_of_this_build(tmp_path, stand_in):
    # An interpreter whose own set-up imports the running build.
    python = tmp_path / "python"
    python.write_text(f"#!/bin/sh\nPYTHONPATH={shlex.quote(str(PACKAGE.parent))} "
                      f"exec {shlex.quote(sys.executable)} \"$@\"\n")
    python.chmod(0o755)
    return [f"--build=x={python}"]


def one_folder_twice(tmp_path, stand_in):
    link = tmp_path / "link"
    link.symlink_to(stand_in)
    return [f"--build=a={stand_in}", f"--build=b={link}"]


def folder_without_package(tmp_path, stand_in):
    return [f"--build=x={tmp_path}"]


def missing_path(tmp_path, stand_in):
    return [f"--build=x={tmp_path / 'nonexistent'}"]


def unknown_job(tmp_path, stand_in):
    return [f"--build=a={stand_in}", "--only=no such job"]


def empty_job(tmp_path, stand_in):
    # Held by every name: it would time them all, on the stand-in too.
    return [f"--build=a={stand_in}", "--only="]


def blank_job(tmp_path, stand_in):
    # Held by nearly every name, as the empty one is by all.
    return [f"--build=a={stand_in}", "--only= "]


def no_label(tmp_path, stand_in):
    return [f"--build={stand_in}"]


def label_this(tmp_path, stand_in):
    return [f"--build=this={stand_in}"]


REFUSED = [
    (this_build, "imports the same package files as this build"),
    (interpreter_of_this_build, "imports the same package files as this build"),
    (one_folder_twice, "--build a=%s and --build b=%s import the same package files"),
    (folder_without_package, "the folder holds no quarn_libs package"),
    (missing_path, "no such file or folder"),
    (unknown_job, "--only 'no such job' names no job"),
    (empty_job, "--only '' names no job; the jobs are: 'compress own', "),
    (blank_job, "--only ' ' names no job; the jobs are: 'compress own', "),
    (no_label, "expected LABEL=INTERPRETER or LABEL=FOLDER"),
    (label_this, "the label 'this' is taken by the running build"),
]


@pytest.mark.parametrize("arguments, message", REFUSED, ids=[arguments.__name__ for arguments, _ in REFUSED])
def test_a_run_that_would_mislead_stops_before_timing(tmp_path, stand_in, arguments, message):
    args = arguments(tmp_path, stand_in)
    if "%s" in message:
        message = message % (stand_in, tmp_path / "link")
    env = dict(os.environ, PYTHONPATH=str(PACKAGE.parent))
    out = subprocess.run([sys.executable, str(SCRIPT), *args, "--only=isin 10 rows 4", "--rounds=1"], env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 2 and out.stderr.startswith("usage: bench_builds.py [-h]")
    assert message in out.stderr
    assert "CPU time" not in out.stdout


def test_each_build_is_imported_from_where_it_was_named(bench, stand_in, monkeypatch, capsys):
    monkeypatch.setenv("PYTHONPATH", str(PACKAGE.parent))
    other, this = bench.resolve([("other", str(stand_in))])
    assert (other.label, this.label) == ("other", "this")
    assert pathlib.Path(other.found["quarn_libs"]).resolve() == stand_in / "quarn_libs"
    assert pathlib.Path(other.found["prep_kernels"]).resolve() == stand_in / "quarn_libs" / "utils" / "prep_kernels.py"
    assert pathlib.Path(this.found["quarn_libs"]).resolve() == PACKAGE
    assert pathlib.Path(this.found["prep_kernels"]).resolve().parent == PACKAGE / "utils"
    printed = capsys.readouterr().out
    assert printed.index("  other: ") < printed.index(str(stand_in / "quarn_libs")) < printed.index("  this: ")


def test_an_interpreter_runs_without_the_entries_that_lead_to_this_build(bench, tmp_path, monkeypatch):
    link = tmp_path / "link"
    link.symlink_to(PACKAGE.parent)
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(tmp_path / "a"), str(PACKAGE.parent), str(link), "b"]))
    build = bench.other_build("x", sys.executable, str(PACKAGE))
    assert build.command[0] == os.path.abspath(sys.executable)  # a venv's link, not what it points to
    assert build.env["PYTHONPATH"] == os.pathsep.join([str(tmp_path / "a"), "b"])


# The other benches that time builds beside the running one, with arguments
# that keep a run short should one wrongly go on to time.
OTHER_BENCHES = {
    "bench_membership.py": ["--only=distinct", "--largest=10000", "--repeats=1"],
    "bench_hash_tables.py": ["--seeds", "--seed-count=1", "--rounds=1", "--processes=1", "--rows=10000"],
}


@pytest.mark.parametrize("arguments", [this_build, interpreter_of_this_build])
@pytest.mark.parametrize("name", OTHER_BENCHES)
def test_the_other_benches_say_where_each_build_imports_from_and_refuse_this_one(tmp_path, stand_in, name,
                                                                                 arguments):
    args = [f"--build=other={stand_in}", *arguments(tmp_path, stand_in)]
    env = dict(os.environ, PYTHONPATH=str(PACKAGE.parent))
    out = subprocess.run([sys.executable, str(ROOT / "bench" / name), *args, *OTHER_BENCHES[name]], env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 2
    assert "--build x=" in out.stderr and "imports the same package files as this build" in out.stderr
    lines = out.stdout.splitlines()
    # The block of where each build imports from, and nothing timed after it.
    assert lines[0].startswith("Where each build imports the package from") and lines[-1] == ""
    assert [line.split(":")[0] for line in lines[1::3]] == ["  other", "  x", "  this", ""]
    assert lines[2:4] == [f"    quarn_libs    {stand_in / 'quarn_libs'}",
                          f"    prep_kernels  {stand_in / 'quarn_libs' / 'utils' / 'prep_kernels.py'}"]
    assert lines[1].endswith(f"PYTHONPATH={stand_in}")  # without the entry that holds this build


def not_a_python(tmp_path, stand_in):
    # A program that runs and prints nothing.
    return [f"--build=x={shutil.which('true')}"]


def not_a_program(tmp_path, stand_in):
    text = tmp_path / "python"
    text.write_text("no program, though executable\n")
    text.chmod(0o755)
    return [f"--build=x={text}"]


UNUSABLE = [
    (not_a_python, "printed nothing where the bench's worker prints its answer"),
    (not_a_program, "cannot be started: Exec format error"),
]
SHORT_RUNS = {"bench_builds.py": ["--only=isin 10 rows 4", "--rounds=1"], **OTHER_BENCHES}


@pytest.mark.parametrize("arguments, message", UNUSABLE, ids=[arguments.__name__ for arguments, _ in UNUSABLE])
@pytest.mark.parametrize("name", SHORT_RUNS)
def test_a_build_that_is_no_python_ends_with_the_usage_error_naming_it(tmp_path, stand_in, name, arguments,
                                                                       message):
    args = arguments(tmp_path, stand_in)
    given = args[0].partition("=x=")[2]
    out = subprocess.run([sys.executable, str(ROOT / "bench" / name), *args, *SHORT_RUNS[name]],
                         capture_output=True, text=True, timeout=120)
    prog = " ".join([name, *(a for a in SHORT_RUNS[name] if a == "--seeds")])
    assert (out.returncode, out.stdout) == (2, "")
    assert out.stderr.startswith(f"usage: {prog} [-h]") and "Traceback" not in out.stderr
    assert out.stderr.splitlines()[-1].startswith(f"{prog}: error: build x ({given}) {message}; ")


# The calls the jobs of the shape and dtype tables make, by the module that
# holds each: each is wrapped to record the column it is handed.
SCANNED = {"quarn_libs.utils.prep_kernels": ("numpy_isin", "numpy_compute_missing_indicator",
                                             "get_constant_column_indices_missingvalues", "get_unique_values",
                                             "numpy_replace_values"),
           "quarn_libs.utils.split_guard": ("missing_values_indicator",),
           "quarn_libs.transformers.exportable": ("is_all_missing",)}
SMALL = 3000  # rows in place of the tables' 10^6


class Handed(Exception):
    """What a scan raises in place of its answer, holding the column it was
    handed."""


def record_scans(monkeypatch, seen, answer):
    """Wraps each scan to append the column it is handed to `seen`, then to
    answer (or, without `answer`, to raise Handed)."""
    for module_name, names in SCANNED.items():
        module = importlib.import_module(module_name)
        for name in names:
            def recording(X, *args, __call=getattr(module, name), **kwargs):
                seen.append(X)
                if not answer:
                    raise Handed(X)
                return __call(X, *args, **kwargs)
            monkeypatch.setattr(module, name, recording)


@pytest.fixture
def handed(bench, monkeypatch):
    """The columns the scans are handed, in the order of their calls, the
    tables' row counts made small."""
    monkeypatch.setitem(bench.SHAPE_SIZES, "10^6", SMALL)
    seen = []
    record_scans(monkeypatch, seen, answer=True)
    return seen


def same_answer(got, rendered):
    if isinstance(rendered, np.ndarray):
        return (isinstance(got, np.ndarray) and (got.dtype, got.shape) == (rendered.dtype, rendered.shape)
                and np.array_equal(got, rendered))
    return type(got) is type(rendered) and got == rendered


def in_its_layout(X, name):
    """Whether the job named `name` handed its scan the column in the form
    its name gives: one dimension, a contiguous n x 1 matrix, or the first
    column of an n x 2 one."""
    if " n x 1 strided " in name:
        return X.shape == (SMALL, 1) and X.strides[0] == 2 * X.itemsize and not X.flags.c_contiguous
    if " n x 1 " in name:
        return X.shape == (SMALL, 1) and X.flags.c_contiguous and X.flags.f_contiguous
    return " column " in name and X.shape == (SMALL,)


def test_each_shape_and_dtype_job_hands_its_layout_and_answers_as_its_rendering(bench, handed):
    assert bench.RENDERING_OF and set(bench.RENDERING_OF.values()) <= set(bench.JOBS)
    wrong_layout, wrong_answer = [], []
    for name, rendering in bench.RENDERING_OF.items():
        handed.clear()
        got = bench.JOBS[name][0](np.random.default_rng(3))()
        if not handed or not in_its_layout(handed[0], name):  # the first: the call the job makes
            wrong_layout.append(name)
        rendered = bench.JOBS[rendering][0](np.random.default_rng(3))()
        # The indicator's mask is its first result.
        if not same_answer(got[0] if name.startswith("missing indicator ") else got, rendered):
            wrong_answer.append(name)
    assert (wrong_layout, wrong_answer) == ([], [])


def test_the_shape_and_dtype_tables_time_every_layout_and_call(bench):
    names = set(bench.RENDERING_OF)
    for call in ("isin [nan, 0]", "isin [nan]", "isin 10 markers", "missing indicator [nan, 0]",
                 "missing indicator [nan]", "missing indicator 10 markers", "target indicator [nan, 0]",
                 "is_all_missing [nan, 0]"):
        for dtype in ("float16", "float32", "float64", "longdouble", "int64"):
            for mix in ("uniform", "1 %", "50 %"):
                layouts = bench.LAYOUTS if dtype in ("float64", "int64") else bench.LAYOUTS[:2]
                assert {f"{call} {dtype} {mix} {layout} 10^6" for layout in layouts} <= names
    for call in ("constant", "unique"):
        for dtype in bench.VALUE_DTYPES:
            for mix in bench.value_mixes(dtype):
                assert f"{call} [nan] {dtype} {mix} column 10^6" in names
                assert f"{call} [nan] {dtype} {mix} n x 1 10^6" in names


def distinct_count(x):
    kept = x[~pd.isnull(x)]
    return len(pd.unique(kept.astype(object) if kept.dtype.kind == "U" else kept))


@pytest.mark.parametrize("dtype", ["bool", "int8", "uint64", "float16", "longdouble", "U8", "object texts",
                                   "object ints"])
def test_the_value_columns_hold_the_mix_they_are_named_by(bench, dtype):
    rng = np.random.default_rng(5)
    expected_dtype = object if dtype.startswith("object") else np.dtype(dtype)
    for mix in bench.value_mixes(dtype):
        x = bench.valued_column(rng, dtype, mix, SMALL)
        assert x.dtype == expected_dtype and x.shape == (SMALL,)
        count, nulls = distinct_count(x), int(pd.isnull(x).sum())
        if mix == "uniform":
            assert (count, nulls) == (1, 0)
        elif mix == "two values":
            assert (count, nulls) == (2, 0)
        elif mix == "half distinct":
            assert count > min(SMALL // 4, 100) and nulls == 0
        else:
            assert count == 1 and SMALL // 3 < nulls < 2 * SMALL // 3


@pytest.mark.parametrize("dtype", ["float16", "longdouble", "int64"])
def test_the_marked_columns_hold_their_share_of_markers(bench, dtype):
    rng = np.random.default_rng(5)
    for markers, refs in bench.MARKER_SETS.items():
        for mix, share in bench.MARKED_SHARES.items():
            x = bench.marked_column(rng, dtype, mix, refs, 10 * SMALL, 1.5)
            values = [m for m in refs if m == m]
            marked = np.isnan(x) if x.dtype.kind == "f" else np.zeros(x.shape, bool)
            for v in values:
                marked |= x == v
            can_hold = x.dtype.kind == "f" or values
            assert x.dtype == np.dtype(dtype) and abs(marked.mean() - (share if can_hold else 0)) < 0.01 + share / 10
            # Each marker the dtype holds occurs where half the rows are marked.
            if mix == "50 %":
                assert (np.isnan(x).any() == (x.dtype.kind == "f")
                        and all((x == v).any() for v in values))


def job_names():
    """The names of bench_builds' jobs, read without timing any."""
    sys.path.insert(0, str(SCRIPT.parent))
    try:
        location = importlib.util.spec_from_file_location("bench_builds_names", SCRIPT)
        module = importlib.util.module_from_spec(location)
        location.loader.exec_module(module)
    finally:
        sys.path.remove(str(SCRIPT.parent))
    return list(module.JOBS)


MATRIX_TWINS = [name for name in job_names() if name.endswith(" n x 1")]


def handed_by(bench, name):
    """The column the first scan of the job `name` is handed (the scan
    raising Handed in place of answering)."""
    call = bench.JOBS[name][0](np.random.default_rng(3))
    with pytest.raises(Handed) as caught:
        call()
    return caught.value.args[0]


@pytest.mark.parametrize("name", MATRIX_TWINS)
def test_the_matrix_twin_of_a_column_job_hands_the_same_column_reshaped(bench, monkeypatch, name):
    record_scans(monkeypatch, [], answer=False)
    column, matrix = handed_by(bench, name[:-len(" n x 1")]), handed_by(bench, name)
    assert column.ndim == 1 and matrix.shape == (column.shape[0], 1) and matrix.dtype == column.dtype
    # Its rows as far apart as the column's entries: contiguous where the column is.
    assert matrix.strides[0] == column.strides[0]
    assert matrix.flags.c_contiguous == matrix.flags.f_contiguous == column.flags.c_contiguous
    assert pd.Series(matrix[:, 0]).equals(pd.Series(column))  # NaN where NaN is
