"""Every script in bench/ answers --help with its usage and its docstring,
and a wrong argument, a count below 1 or not a finite whole number, a row
count too small for bench_split_guard's split, or an --only that picks
nothing with argparse's usage error, before it times anything; the options
a script starts itself with stay out of --help. Each runs in a process of
its own, with this interpreter and environment, so that it imports the
build under test."""
import ast
import functools
import importlib.util
import json
import pathlib
import re
import subprocess
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parent.parent / "bench"
# The scripts; the other modules there (timed_builds.py, command_line.py) are
# what the scripts import.
SCRIPTS = sorted(path.name for path in BENCH.glob("bench_*.py"))
# Modes that the word after the script's name chooses, each with a parser of its own.
MODES = [(name, ()) for name in SCRIPTS] + [("bench_dates.py", ("fit",)), ("bench_hash_tables.py", ("--seeds",))]
IDS = [" ".join([name, *mode]) for name, mode in MODES]


@functools.cache
def run(name, *args):
    return subprocess.run([sys.executable, str(BENCH / name), *args], capture_output=True, text=True, timeout=120)


def refused(out, prog):
    """The last line of argparse's usage error, once the run is known to have
    ended with it (exit status 2, the usage first, no traceback)."""
    assert (out.returncode, out.stdout) == (2, "")
    assert out.stderr.startswith(f"usage: {prog} [-h]") and "Traceback" not in out.stderr
    error = out.stderr.splitlines()[-1]
    assert error.startswith(f"{prog}: error: ")
    return error


@pytest.mark.parametrize("name, mode", MODES, ids=IDS)
def test_help_prints_the_usage_and_exits(name, mode):
    out = run(name, *mode, "--help")
    assert (out.returncode, out.stderr) == (0, "")
    assert out.stdout.startswith(f"usage: {' '.join([name, *mode])} [-h]")


@pytest.mark.parametrize("name, mode", MODES, ids=IDS)
def test_help_describes_the_script_with_its_docstring(name, mode):
    docstring = ast.get_docstring(ast.parse((BENCH / name).read_text()), clean=False)
    assert docstring.strip() in run(name, *mode, "--help").stdout


def documented_forms(script):
    """The command lines of a script's docstring, each as (mode, the bracketed
    arguments it shows, without their repetition marks " ..."): a line that
    runs bench/<its name>, with its continuation lines."""
    path = BENCH / script
    docstring = ast.get_docstring(ast.parse(path.read_text()), clean=False)
    forms = []
    for line in re.findall(r"bench/" + re.escape(path.name) + r"((?:[^\n]*\\\n)*[^\n]*)", docstring):
        words = re.sub(r"\\\n\s*", " ", line).split()
        mode = tuple(words[:1]) if words and not words[0].startswith("[") else ()
        forms.append((mode, [group.replace(" ...", "") for group in re.findall(r"\[([^\[\]]*)\]", line)]))
    return forms


def usage(script, *mode):
    """The usage lines of a mode's --help, their white space folded."""
    return " ".join(run(script, *mode, "--help").stdout.split("\n\n")[0].split())


def assert_the_usage_shows_the_command_lines_of_the_docstring(script):
    """Every command line of the script's docstring shows arguments, and
    each argument stands in the usage of its mode: a docstring with no
    command line, or one that shows no argument, compares nothing."""
    forms = documented_forms(script)
    assert forms, ("the docstring shows no command line that runs the script", script)
    for mode, groups in forms:
        assert groups, ("a command line of the docstring shows no argument", script, mode)
        shown = usage(script, *mode)
        # argparse marks a repeatable argument, or one of nargs="*", with " ..." or not at all.
        assert [group for group in groups if f"[{group}]" not in shown and f"[{group} ...]" not in shown] == []
        # The usage of the plain mode names the others too.
        assert " ".join([(BENCH / script).name, *mode]) in usage(script)


@pytest.mark.parametrize("name", SCRIPTS)
def test_the_usage_lines_show_the_command_lines_of_the_docstring(name):
    assert_the_usage_shows_the_command_lines_of_the_docstring(name)


# A script of the tests' own, its docstring's command line written in: its
# usage is "toy_bench.py [-h] [--repeats R] [rows ...]".
TOY = """\"\"\"A toy bench.

    {line}
\"\"\"
import argparse

p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
p.add_argument("rows", nargs="*")
p.add_argument("--repeats", metavar="R")
p.parse_args()
"""
TOY_LINES = {
    "the usage's arguments": ("python bench/toy_bench.py [rows ...] [--repeats R]", True),
    "on two lines": ("python bench/toy_bench.py \\\\\n        [--repeats R]", True),
    "another metavar": ("python bench/toy_bench.py [rows ...] [--repeats N]", False),
    "an argument it lacks": ("python bench/toy_bench.py [rows ...] [--median]", False),
    "no argument": ("python bench/toy_bench.py", False),
    "no line that runs bench/toy_bench.py": ("python toy_bench.py [rows ...] [--repeats R]", False),
}


@pytest.mark.parametrize("case", sorted(TOY_LINES))
def test_the_docstring_check_fails_a_command_line_that_compares_nothing_or_differs_from_the_usage(tmp_path, case):
    line, passes = TOY_LINES[case]
    script = tmp_path / "toy_bench.py"
    script.write_text(TOY.format(line=line))
    assert run(str(script), "--help").stdout.startswith("usage: toy_bench.py [-h] [--repeats R] [rows ...]")
    if passes:
        assert_the_usage_shows_the_command_lines_of_the_docstring(str(script))
    else:
        with pytest.raises(AssertionError):
            assert_the_usage_shows_the_command_lines_of_the_docstring(str(script))


@pytest.mark.parametrize("name, mode", MODES, ids=IDS)
def test_a_wrong_argument_ends_with_the_usage_error(name, mode):
    assert "many" in refused(run(name, *mode, "many"), " ".join([name, *mode]))


# Every count every script takes, each given as 0 or less: (script, mode,
# arguments, the argument as argparse names it).
COUNTS = [
    ("bench_builds.py", (), ("--rounds", "0"), "--rounds"),
    ("bench_chain.py", (), ("0",), "rows"),
    ("bench_chain.py", (), ("1000", "-1"), "rows"),
    ("bench_dates.py", (), ("0",), "rows"),
    ("bench_dates.py", (), ("1000", "0"), "repeats"),
    ("bench_dates.py", ("fit",), ("1000", "0"), "sizes"),
    ("bench_estimator_framework.py", (), ("-5",), "rows"),
    ("bench_estimator_framework.py", (), ("1000", "0"), "repeats"),
    ("bench_exportable.py", (), ("0",), "rows"),
    ("bench_exportable.py", (), ("1000", "0"), "repeats"),
    ("bench_fcplus.py", (), ("0",), "rows"),
    ("bench_fcplus.py", (), ("1000", "-1"), "repeats"),
    ("bench_feature_forge.py", (), ("0",), "names"),
    ("bench_feature_forge_more.py", (), ("1000", "0"), "rows"),
    ("bench_feature_forge_more.py", (), ("--repeats", "0"), "--repeats"),
    ("bench_function_transforms.py", (), ("--rows", "10,0"), "--rows"),
    ("bench_function_transforms.py", (), ("--pool-rows", "0"), "--pool-rows"),
    ("bench_hash_tables.py", (), ("0",), "keys"),
    ("bench_hash_tables.py", (), ("1000", "0"), "repeats"),
    ("bench_hash_tables.py", ("--seeds",), ("--seed-count", "0"), "--seed-count"),
    ("bench_hash_tables.py", ("--seeds",), ("--rounds", "0"), "--rounds"),
    ("bench_hash_tables.py", ("--seeds",), ("--processes", "-1"), "--processes"),  # 0: the chosen seeds alone
    ("bench_hash_tables.py", ("--seeds",), ("--distinct", "0"), "--distinct"),
    ("bench_hash_tables.py", ("--seeds",), ("--rows", "-1"), "--rows"),
    ("bench_membership.py", (), ("--repeats", "0"), "--repeats"),
    ("bench_membership.py", (), ("--largest", "0"), "--largest"),
    ("bench_model_helpers.py", (), ("0",), "rows"),
    ("bench_model_helpers.py", (), ("1000", "0"), "repeats"),
    ("bench_native_call.py", (), ("0",), "calls"),
    ("bench_prep_kernels.py", (), ("0",), "rows"),
    ("bench_prep_kernels.py", (), ("1000", "0"), "repeats"),
    ("bench_split_guard.py", (), ("1e4", "0"), "rows"),
    ("bench_split_guard.py", (), ("--repeats", "0"), "--repeats"),
    ("bench_word_stages.py", (), ("0",), "rows"),
    ("bench_word_stages.py", (), ("1000", "0"), "repeats"),
]


@pytest.mark.parametrize("name, mode, args, argument", COUNTS,
                         ids=[" ".join([name, *mode, *args]) for name, mode, args, _ in COUNTS])
def test_a_count_below_one_ends_with_the_usage_error(name, mode, args, argument):
    error = refused(run(name, *mode, *args), " ".join([name, *mode]))
    assert error.split(": error: ")[1].startswith(f"argument {argument}: expected ")


# Counts that are no finite whole number: a float() that reads them gives inf,
# nan or a fraction, and int() of those overflows, fails or cuts.
NOT_WHOLE = ["inf", "1e400", "nan", "2.5"]


def not_whole(args, value):
    """The arguments of a COUNTS row with `value` in place of the last number."""
    head, _, _ = args[-1].rpartition(",")
    return (*args[:-1], f"{head},{value}" if head else value)


# A fraction that a float reads as a whole number: past 2**53 it keeps no
# half, and 9007199254740993.5 reads as 9007199254740994.
ROUNDED_TO_WHOLE = "9007199254740993.5"


# Every count once, the values taken in turn; each value for every kind of
# count (positive, bench_hash_tables' processes, bench_split_guard's row_count
# and bench_function_transforms' row_counts).
EVERY_VALUE = [("bench_chain.py", (), ("0",), "rows"),
               ("bench_hash_tables.py", ("--seeds",), ("--processes", "-1"), "--processes"),
               ("bench_split_guard.py", (), ("1e4", "0"), "rows"),
               ("bench_function_transforms.py", (), ("--rows", "10,0"), "--rows")]
UNWHOLE = sorted({(name, mode, not_whole(args, NOT_WHOLE[i % len(NOT_WHOLE)]), argument)
                  for i, (name, mode, args, argument) in enumerate(COUNTS)}
                 | {(name, mode, not_whole(args, value), argument)
                    for name, mode, args, argument in EVERY_VALUE for value in [*NOT_WHOLE, ROUNDED_TO_WHOLE]})


@pytest.mark.parametrize("name, mode, args, argument", UNWHOLE,
                         ids=[" ".join([name, *mode, *args]) for name, mode, args, _ in UNWHOLE])
def test_a_count_that_is_no_finite_whole_number_ends_with_the_usage_error(name, mode, args, argument):
    error = refused(run(name, *mode, *args), " ".join([name, *mode]))
    assert error.split(": error: ")[1].startswith(f"argument {argument}: ")
    assert repr(args[-1].rpartition(",")[2]) in error or repr(args[-1]) in error


def test_a_row_count_of_bench_split_guard_may_be_written_as_a_whole_float(monkeypatch):
    monkeypatch.syspath_prepend(str(BENCH))
    location = importlib.util.spec_from_file_location("bench_split_guard", BENCH / "bench_split_guard.py")
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    assert [module.row_count(text) for text in ("1e3", "58.0", "1000", "1_000")] == [1000, 58, 1000, 1000]
    # Read exactly, not through a float, which has no 2**53 + 1.
    exact = ["9007199254740993", "9007199254740993.0", "9.007199254740993e15", "9_007_199_254_740_993"]
    assert [module.row_count(text) for text in exact] == [2**53 + 1] * 4
    assert module.row_count("1e300") == 10**300


# Row counts of bench_split_guard that some table of that size or below
# cannot split, or not the same way by both routines: make_holdout_split
# refuses 1 to 5 and 7 rows, scikit-learn a label of one row (6 rows, and 57,
# the last such table), and at 9 rows the two cut other hold-outs (8 splits,
# but is below the last count that fails). 58 is the first count from which
# every table splits.
@pytest.mark.parametrize("rows", ["0", "1", "7", "8", "9", "57", "5.7e1"])
def test_a_row_count_too_small_for_bench_split_guard_ends_with_the_usage_error(rows):
    error = refused(run("bench_split_guard.py", rows, "--repeats", "1"), "bench_split_guard.py")
    assert error == ("bench_split_guard.py: error: argument rows: expected a count of 58 rows or more, the fewest "
                     f"that every table splits the same way by both routines, got {rows!r}")


def test_bench_split_guard_runs_from_the_fewest_rows_it_takes():
    out = run("bench_split_guard.py", "58", "--repeats", "1")
    assert (out.returncode, out.stderr) == (0, "")
    assert [line.split()[0] for line in out.stdout.splitlines()[2:]] == ["58"] * 3


# The scripts that run only the jobs or cases --only picks: (script, what it
# picks, one of the names it shows, arguments that keep a run that wrongly
# goes on short).
ONLY = [
    ("bench_builds.py", "job", "'isin 10 rows 4'", ("--rounds", "1")),
    ("bench_membership.py", "case", "'distinct'", ("--repeats", "1", "--largest", "10000")),
    ("bench_feature_forge_more.py", "job", "'Frequency, int keys'", ("100", "--repeats", "1")),
]


# An empty text is held by every name, and a blank one by most, but they pick
# none: they come from a slip (an unset variable, a quoted blank), and a run
# of every job is the costliest answer to it.
@pytest.mark.parametrize("text", ["no such thing", "", " ", "\t"], ids=["unknown", "empty", "blank", "tab"])
@pytest.mark.parametrize("name, what, shown, args", ONLY, ids=[name for name, *_ in ONLY])
def test_an_only_that_picks_nothing_ends_with_the_usage_error_naming_the_choices(name, what, shown, args, text):
    error = refused(run(name, "--only", text, *args), name)
    assert error.startswith(f"{name}: error: --only {text!r} names no {what}; the {what}s are: ")
    assert shown in error


# The options a script starts itself with in the processes it times or asks:
# out of --help, and answering as the script expects (script, the run, the
# keys of its answer).
WHERE = {"python", "version", "quarn_libs", "prep_kernels"}
INNER = [
    ("bench_membership.py", ("--worker", "distinct", "1000", "list", "--repeats", "1"), {"wall", "cpu"}),
    ("bench_membership.py", ("--where",), WHERE),
    ("bench_builds.py", ("--worker", "isin 10 rows 4"), {"cpu", "faults", "peak"}),
    ("bench_builds.py", ("--where",), WHERE),
    ("bench_hash_tables.py", ("--where",), WHERE),
]


@pytest.mark.parametrize("name, args, keys", INNER, ids=[" ".join([name, args[0]]) for name, args, _ in INNER])
def test_the_options_a_script_starts_itself_with_work_out_of_help(name, args, keys):
    assert args[0] not in run(name, "--help").stdout
    out = run(name, *args)
    assert (out.returncode, out.stderr) == (0, "")
    assert set(json.loads(out.stdout)) == keys


def test_bench_builds_names_each_dtype_mix_layout_and_marker_list_of_its_tables_in_its_docstring(monkeypatch):
    monkeypatch.syspath_prepend(str(BENCH))
    location = importlib.util.spec_from_file_location("bench_builds", BENCH / "bench_builds.py")
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    text = " ".join(module.__doc__.split())
    section = text[text.index("Each job above that hands a column"):text.index("The key table at sizes")]
    mixes = {mix for dtype in module.VALUE_DTYPES for mix in module.value_mixes(dtype)}
    words = [*module.VALUE_DTYPES, *mixes, *module.LAYOUTS, *module.MARKER_SETS, *module.MARKED_SHARES,
             f'"NAME {module.MATRIX}"']
    assert [word for word in words if word not in section] == []
