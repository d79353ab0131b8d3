"""Column selection, permutation and the function-along-an-axis step."""
import logging

import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex

NAN = np.nan
X34 = np.arange(12).reshape(3, 4)


# ColumnSelector ------------------------------------------------------------

@pytest.mark.parametrize("cols,expected", [([0, 2], [0, 2]), ([2, 2, 0], [2, 2, 0]), ([3], [3])])
def test_column_selector_selects(cols, expected):
    step = ex.ColumnSelector(cols)
    assert step.columns_selected_flag is False
    Y = step.fit_transform(X34)
    assert Y is not X34 and np.array_equal(Y, X34[:, expected])
    assert step.columns_selected_flag is True


@pytest.mark.parametrize("cols", [[], None, (2, 0), np.array([2, 0])])
def test_column_selector_no_selection_is_silent(caplog, cols):
    step = ex.ColumnSelector(cols)
    with caplog.at_level(logging.WARNING):
        assert step.transform(X34) is X34
    assert step.columns_selected_flag is False and caplog.records == []


@pytest.mark.parametrize("cols,place,entry", [([0, 9], 1, 9), ([-1], 0, -1)])
def test_column_selector_out_of_range_warns(caplog, cols, place, entry):
    step = ex.ColumnSelector(cols)
    step.columns_selected_flag = True
    with caplog.at_level(logging.WARNING):
        assert step.transform(X34) is X34
    assert step.columns_selected_flag is False
    assert [r.getMessage() for r in caplog.records] == [
        f"numpy_select_columns(): train_sample_columns_index_list {place}th index is {entry}: "
        "this is out of dataset column range [0,4-1]",
        "No column selection will occur."]


def test_column_selector_single_column_array_is_selected():
    X = np.array([[1], [2], [3]])
    step = ex.ColumnSelector([0])
    Y = step.transform(X)
    assert Y is not X and Y.shape == (3, 1) and step.columns_selected_flag is True


def test_column_selector_switched_off():
    step = ex.ColumnSelector([1], activate_flag=False).fit(X34)
    wide = np.zeros((2, 6))
    assert step.transform(wide) is wide and step.columns_selected_flag is False
    step.activate_flag = True
    with pytest.raises(ValueError):
        step.transform(wide)


def test_column_selector_list_input(caplog):
    step = ex.ColumnSelector([2, 0])
    out = step.transform([[1, 2], [3, 4], [5, 6]])
    assert isinstance(out, list) and [r.tolist() for r in out] == [[5, 6], [1, 2]]
    assert step.columns_selected_flag is True
    one = [[1, 2]]
    with caplog.at_level(logging.WARNING):
        assert step.transform(one) is one
    assert "Input array has only one column" in caplog.records[0].getMessage()


def test_column_selector_fit():
    with pytest.raises(AssertionError):
        ex.ColumnSelector([1]).fit(np.zeros(3))
    step = ex.ColumnSelector([1])
    assert step.fit(X34) is step and step.n_features_in_ == 4
    assert step.get_params() == {"activate_flag": True, "columns_indices_list": [1]}


def test_column_selector_keeps_the_given_list():
    cols = [1, 0]
    assert ex.ColumnSelector(cols).columns_indices_list is cols


# NumpyColumnSelector -------------------------------------------------------

def test_numpy_column_selector():
    assert ex.NumpyColumnSelector().transform(X34) is X34
    assert np.array_equal(ex.NumpyColumnSelector(columns=[3, 1]).transform(X34), X34[:, [3, 1]])
    assert np.array_equal(ex.NumpyColumnSelector([1, 1]).transform(X34), X34[:, [1, 1]])
    assert np.array_equal(ex.NumpyColumnSelector([-1]).transform(X34), X34[:, [3]])
    with pytest.raises(IndexError):
        ex.NumpyColumnSelector([4]).transform(X34)
    with pytest.raises(AssertionError):
        ex.NumpyColumnSelector([0]).transform(np.zeros(3))


# NumpyPermuteArray ---------------------------------------------------------

ABC = np.array([["a", "b", "c"], ["a", "b", "c"]], dtype=object)


def test_permute_default_copies():
    Y = ex.NumpyPermuteArray().transform(ABC)
    assert Y is not ABC and np.array_equal(Y, ABC) and Y.dtype == ABC.dtype
    Y[0, 0] = "z"
    assert ABC[0, 0] == "a"


@pytest.mark.parametrize("perm,axis,expected", [
    ([2, 0, 1], 0, ["b", "c", "a"]),
    ([10, 30, 20], 0, ["a", "c", "b"]),
    ([1, 0], 0, ["b", "a"]),
    ([1, 0], 5, ["a", "b", "c"]),
    ([1, 0], -1, ["a", "b", "c"]),
    ([1, 0], "x", ["a", "b", "c"]),
    ([2, 0, 1], 0.0, ["b", "c", "a"]),
])
def test_permute_columns(perm, axis, expected):
    assert ex.NumpyPermuteArray(perm, axis).transform(ABC)[0].tolist() == expected


def test_permute_rows():
    X = np.array([["a", 1], ["b", 2], ["c", NAN]], dtype=object)
    Y = ex.NumpyPermuteArray([2, 0, 1], axis=1).transform(X)
    assert Y[:, 0].tolist() == ["b", "c", "a"]
    assert ex.NumpyPermuteArray([1, 0], axis=True).transform(X)[:, 0].tolist() == ["b", "a"]


def test_permute_none_after_construction():
    step = ex.NumpyPermuteArray([1, 0])
    step.permutation_indices, step.axis = None, None
    assert np.array_equal(step.transform(ABC), ABC)


def test_permute_failures():
    with pytest.raises(IndexError):
        ex.NumpyPermuteArray([0, 1, 2, 3]).transform(ABC)
    with pytest.raises(ValueError):
        ex.NumpyPermuteArray(np.array([1, 0])).transform(ABC)
    with pytest.raises(AssertionError):
        ex.NumpyPermuteArray().transform(np.zeros(2))


def test_permute_debug_lines_describe_the_input(monkeypatch, capsys):
    monkeypatch.setattr(ex, "debug", True)
    step = ex.NumpyPermuteArray([1, 0])
    assert step.fit(np.zeros((3, 5))) is step
    Y = step.transform(np.zeros((3, 5)))
    assert Y.shape == (3, 2)
    assert capsys.readouterr().out == ("NumpyPermuteArray: Starting transform(3x5)\n"
                                       "NumpyPermuteArray: Ending transform(3x5)\n\n")


# NumpyApplyAlongAxis -------------------------------------------------------

X33 = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]])


def test_apply_defaults():
    step = ex.NumpyApplyAlongAxis(np.sum)
    assert (step.axis, step.index_list, step.args, step.kwargs) == (0, [], (), {})
    assert step.transform(X33) is X33


@pytest.mark.parametrize("axis,index,expected", [
    (0, [2, 0], [18.0, 12.0]),
    (1, [1], [15.0]),
    (0, [1, 1], [15.0, 15.0]),
])
def test_apply_sums(axis, index, expected):
    assert ex.NumpyApplyAlongAxis(np.sum, axis, index).transform(X33).tolist() == expected


def test_apply_vector_results():
    def two(v):
        return np.array([v.min(), v.max()])

    assert ex.NumpyApplyAlongAxis(two, 0, [0, 1, 2]).transform(X33).shape == (2, 3)
    assert ex.NumpyApplyAlongAxis(two, 1, [0, 1, 2]).transform(X33).shape == (3, 2)


def test_apply_passes_extra_arguments_and_keeps_input():
    seen = []

    def f(v, k, scale=1):
        seen.append((v.tolist(), k, scale))
        v[:] = 0
        return v.sum()

    step = ex.NumpyApplyAlongAxis(f, 0, [0], 7, scale=3)
    assert step.args == (7,) and step.kwargs == {"scale": 3}
    step.transform(X33)
    assert seen == [([1.0, 4.0, 7.0], 7, 3)] and X33[0, 0] == 1.0


def test_apply_failures():
    with pytest.raises(TypeError):
        ex.NumpyApplyAlongAxis()
    with pytest.raises(ValueError):
        ex.NumpyApplyAlongAxis(np.sum, 0, np.array([0, 1])).transform(X33)
    with pytest.raises(IndexError):
        ex.NumpyApplyAlongAxis(np.sum, 0, [5]).transform(X33)
    with pytest.raises(ValueError, match="axis"):
        ex.NumpyApplyAlongAxis(np.sum, 2, [0]).transform(X33)
    step = ex.NumpyApplyAlongAxis(np.sum, 0, [0]).fit(X33)
    with pytest.raises(ValueError):
        step.transform(np.zeros((2, 4)))
    for call in (step.get_params, lambda: step.set_params(axis=1)):
        with pytest.raises(RuntimeError):
            call()


class Named:
    """A function argument with a repr that does not depend on the address."""

    def __init__(self, name):
        self.name = name

    def __call__(self, v, *rest):
        return v.sum()

    def __repr__(self):
        return self.name


class BadRepr:
    def __repr__(self):
        raise ValueError("no repr")


class NotText:
    def __repr__(self):
        return 3


def nested(depth):
    out = []
    for _ in range(depth):
        out = [out]
    return out


def self_holding():
    loop = [1]
    loop.append(loop)
    return loop


F = Named("f")
SHOWN = "NumpyApplyAlongAxis(func1d=f, axis=%s, index_list=%s, args=%s, kwargs=%s)"


@pytest.mark.parametrize("args,kwargs,expected", [
    ((F,), {}, SHOWN % (0, [], (), {})),
    ((F, 1, [0, 2], 7), {"scale": 3}, SHOWN % (1, [0, 2], (7,), {"scale": 3})),
    ((F, None, None, "a", None), {"b": [1]}, SHOWN % (0, [], ("a", None), {"b": [1]})),
    ((F, BadRepr(), [BadRepr()], BadRepr(), 2), {"k": BadRepr(), "m": 1},
     SHOWN % ("<unprintable BadRepr object>", "<unprintable list object>",
              "(<unprintable BadRepr object>, 2)", "{'k': <unprintable BadRepr object>, 'm': 1}")),
    ((BadRepr(), 0, self_holding()), {}, "NumpyApplyAlongAxis(func1d=<unprintable BadRepr object>, axis=0, "
                                          "index_list=[1, [...]], args=(), kwargs={})"),
    ((NotText(), 0, nested(100000)), {}, "NumpyApplyAlongAxis(func1d=<unprintable NotText object>, axis=0, "
                                         "index_list=<unprintable list object>, args=(), kwargs={})"),
])
def test_apply_repr_shows_the_arguments(args, kwargs, expected):
    step = ex.NumpyApplyAlongAxis(*args, **kwargs)
    assert repr(step) == str(step) == expected


def test_apply_repr_of_a_step_holding_itself_and_of_changed_attributes():
    step = ex.NumpyApplyAlongAxis(F, 0, [0], me=None)
    step.kwargs["me"] = step
    step.args = (step, [step])
    assert repr(step) == ("NumpyApplyAlongAxis(func1d=f, axis=0, index_list=[0], "
                          "args=(NumpyApplyAlongAxis(...), [NumpyApplyAlongAxis(...)]), "
                          "kwargs={'me': NumpyApplyAlongAxis(...)})")
    del step.axis, step.kwargs
    step.args = "text"
    assert repr(step) == "NumpyApplyAlongAxis(func1d=f, index_list=[0], args='text')"


def test_apply_repr_inside_a_pipeline():
    from sklearn.pipeline import Pipeline

    step = ex.NumpyApplyAlongAxis(F, 0, [1], BadRepr())
    pipe = Pipeline([("apply", step)])
    shown = "NumpyApplyAlongAxis(func1d=f, axis=0, index_list=[1], args=(<unprintable BadRepr object>,), kwargs={})"
    assert str(pipe[0]) == repr(pipe["apply"]) == shown
    assert repr(pipe.steps) == "[('apply', %s)]" % shown
    assert repr(pipe.named_steps) == "{'apply': %s}" % shown
    assert pipe.fit_transform(X33).tolist() == [15.0]


def test_apply_repr_lets_an_interrupt_through():
    class Interrupting:
        def __repr__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        repr(ex.NumpyApplyAlongAxis(Interrupting()))


def test_apply_debug_lines_show_the_result(monkeypatch, capsys):
    monkeypatch.setattr(ex, "debug", True)
    ex.NumpyApplyAlongAxis(np.sum, 0, [0, 1]).transform(X33)
    assert capsys.readouterr().out == ("NumpyApplyAlongAxis: Starting transform(3x3)\n"
                                       "NumpyApplyAlongAxis: Ending transform(2x1)\n")
