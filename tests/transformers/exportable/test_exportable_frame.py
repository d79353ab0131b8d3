"""The frame every exportable step runs in: validation, column count and the
lines the module's debug switches print."""
import re
import subprocess
import sys

import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex

NAN = np.nan


@pytest.fixture
def debug(monkeypatch):
    monkeypatch.setattr(ex, "debug", True)
    return monkeypatch


def lines(capsys):
    return capsys.readouterr().out.split("\n")[:-1]


def test_pass_through_returns_its_input():
    X = np.arange(12.0).reshape(4, 3)
    step = ex.AllPassPreprocessingTransformer()
    assert step.fit(X) is step and step.n_features_in_ == 3
    assert step.transform(X) is X
    assert step.fit_transform(X) is X


def test_silent_by_default(capsys):
    X = np.arange(6.0).reshape(2, 3)
    ex.AllPassPreprocessingTransformer().fit(X).transform(X)
    ex.NumpyPermuteArray([1, 0, 2]).fit_transform(X)
    assert capsys.readouterr().out == ""


def test_fit_lines(debug, capsys):
    ex.AllPassPreprocessingTransformer().fit(np.zeros((5, 3)))
    assert lines(capsys) == ["AllPassPreprocessingTransformer: Starting fit(5x3)",
                             "AllPassPreprocessingTransformer: Ending fit(5x3)"]


def test_fit_lines_with_timing(debug, capsys):
    debug.setattr(ex, "debug_timings", True)
    ex.AllPassPreprocessingTransformer().fit(np.zeros((3, 4)))
    out = lines(capsys)
    assert out[0] == "AllPassPreprocessingTransformer: Starting fit(3x4)"
    m = re.fullmatch(r"AllPassPreprocessingTransformer: Ending fit\(3x4\), elapsed_time \(s\): (\S+)", out[1])
    assert m and str(float(m.group(1))) == m.group(1) and float(m.group(1)) >= 0


def test_timing_alone_prints_nothing(monkeypatch, capsys):
    monkeypatch.setattr(ex, "debug_timings", True)
    X = np.zeros((2, 2))
    ex.AllPassPreprocessingTransformer().fit(X).transform(X)
    assert capsys.readouterr().out == ""


def test_shape_text_of_more_dimensions(debug, capsys):
    ex.AllPassPreprocessingTransformer().fit(np.zeros((2, 3, 4)))
    assert lines(capsys)[0] == "AllPassPreprocessingTransformer: Starting fit(2x12)"


def test_return_trace_alone(monkeypatch, capsys):
    monkeypatch.setattr(ex, "debug_transform_return", True)
    X = np.array([[1, 2]])
    ex.AllPassPreprocessingTransformer().transform(X)
    assert lines(capsys) == ["AllPassPreprocessingTransformer.transform([[1 2]])->[[1 2]]"]


def test_return_trace_names_a_subclass_lines_do_not(debug, capsys):
    debug.setattr(ex, "debug_transform_return", True)

    class Mine(ex.boolean2float):
        pass

    Mine().transform(np.array([[True]]))
    assert lines(capsys) == ["boolean2float: Starting transform(1x1)", "boolean2float: Ending transform(1x1)",
                             "Mine.transform([[ True]])->[[1.]]"]


def test_fit_transform_prints_fit_then_transform(debug, capsys):
    ex.AllPassPreprocessingTransformer().fit_transform(np.zeros((2, 2)))
    assert [line.split(": ")[1] for line in lines(capsys)] == [
        "Starting fit(2x2)", "Ending fit(2x2)", "Starting transform(2x2)", "Ending transform(2x2)"]


def test_switch_flipped_back_is_silent_again(monkeypatch, capsys):
    step = ex.AllPassPreprocessingTransformer()
    monkeypatch.setattr(ex, "debug", True)
    step.fit(np.zeros((1, 1)))
    monkeypatch.setattr(ex, "debug", False)
    step.fit(np.zeros((1, 1)))
    assert len(lines(capsys)) == 2


def test_column_count_checked_after_fit_only():
    step = ex.AllPassPreprocessingTransformer()
    step.transform(np.zeros((2, 4)))
    step.fit(np.zeros((2, 3)))
    with pytest.raises(ValueError, match="features"):
        step.transform(np.zeros((2, 4)))


def test_validation(debug, capsys):
    step = ex.AllPassPreprocessingTransformer()
    with pytest.raises(AssertionError):
        step.transform(np.zeros(3))
    assert step.transform(np.array([[NAN, 1.0]])) is not None
    with pytest.raises(ValueError):
        step.transform(np.array([[np.inf, 1.0]]))
    with pytest.raises(ValueError):
        step.transform(np.zeros((0, 3)))
    # Only the NaN array got as far as the lines.
    assert len(lines(capsys)) == 2


def test_assertions_disabled_leave_it_to_the_validation():
    code = ("import numpy as np, quarn_libs.transformers.exportable as ex\n"
            "try:\n    ex.AllPassPreprocessingTransformer().transform(np.zeros(3))\n"
            "except ValueError:\n    print('ValueError')\n")
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True)
    assert out.stdout.strip() == "ValueError", out.stderr


def test_timing_switched_on_during_the_call(debug):
    debug.setattr(ex, "debug_timings", False)  # restored afterwards
    class Flips:
        def transform(self, X):
            ex.debug_timings = True
            return X

    step = ex.OptStandardScaler()
    step.scaler = Flips()
    with pytest.raises(UnboundLocalError, match="start_time"):
        step.transform(np.zeros((2, 2)))


X54 = np.arange(20.0).reshape(4, 5)
BOOL = np.array([[True, False]])

# (factory, data, class text, fit prints lines, transform text of the Ending line)
LINE_CASES = [
    (lambda: ex.ColumnSelector([1]), X54, "ColumnSelector", True, "4x1)"),
    (lambda: ex.NumpyColumnSelector([3, 1]), X54, "NumpyColumnSelector", False, "4x2)"),
    (lambda: ex.NumpyApplyAlongAxis(np.sum, 0, [0, 1]), X54, "NumpyApplyAlongAxis", False, "2x1)"),
    (lambda: ex.NumpyReplaceMissingValues([NAN]), X54, "NumpyReplaceMissingValues", False, "4x5)"),
    (lambda: ex.NumpyReplaceUnknownValues(), X54, "NumpyReplaceUnknownValues", False, "4x5)\n"),
    (lambda: ex.NumpyPermuteArray([1, 0]), X54, "NumpyPermuteArray", False, "4x5)\n"),
    (lambda: ex.OptStandardScaler(), X54, "OptStandardScaler", False, "4x5)"),
    (lambda: ex.CatImputer("mean", NAN), X54, "CatImputer", True, "4x5)"),
    (lambda: ex.CatEncoder("ordinal", "auto", np.float64, "error"), X54, "CatEncoder", True, "4x5)"),
    (lambda: ex.NumImputer("mean", NAN), X54, "NumImputer", True, "4x5)"),
    (lambda: ex.AllPassPreprocessingTransformer(), X54, "AllPassPreprocessingTransformer", True, "4x5)"),
    (lambda: ex.CompressStrings(dtypes_list=["x"] * 5, misslist_list=[[]] * 5), X54, "CompressStrings", True,
     "4x5)"),
    (lambda: ex.FloatStr2Float(["float_num"] * 5), X54, "FloatStr2Float", True, "4x5)"),
    (lambda: ex.float32_transform(), X54, "float32_transform", True, "4x5)"),
    (lambda: ex.boolean2float(), X54, "boolean2float", True, "4x5)"),
]


@pytest.mark.parametrize("make,X,cls,fit_lines,ending", LINE_CASES, ids=[c[2] for c in LINE_CASES])
def test_lines_of_every_step(debug, capsys, make, X, cls, fit_lines, ending):
    step = make()
    step.fit(X)
    expected = [f"{cls}: Starting fit(4x5)", f"{cls}: Ending fit(4x5)"] if fit_lines else []
    assert lines(capsys) == expected
    step.transform(X)
    out = capsys.readouterr().out
    assert out == f"{cls}: Starting transform(4x5)\n{cls}: Ending transform({ending}\n"


@pytest.mark.parametrize("make,X,cls,fit_lines,ending", LINE_CASES, ids=[c[2] for c in LINE_CASES])
def test_timed_lines_of_every_step(debug, capsys, make, X, cls, fit_lines, ending):
    debug.setattr(ex, "debug_timings", True)
    make().fit(X).transform(X)
    out = lines(capsys)
    timed = [line for line in out if "elapsed_time (s): " in line]
    untimed_transform = cls == "NumpyApplyAlongAxis"
    assert len(timed) == (1 if fit_lines else 0) + (0 if untimed_transform else 1)
    ending_line = [line for line in out if ": Ending transform(" in line][0]
    assert ending_line.startswith(f"{cls}: Ending transform({ending.rstrip(')' + chr(10))}")


def test_list_form_of_column_selector(debug, capsys):
    out = ex.ColumnSelector([2, 0]).transform([[1, 2], [3, 4], [5, 6]])
    assert [list(r) for r in out] == [[5, 6], [1, 2]]
    assert lines(capsys) == ["ColumnSelector: Starting transform(3x1)", "ColumnSelector: Ending transform(3x1)"]
