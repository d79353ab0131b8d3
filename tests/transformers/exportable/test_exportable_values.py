"""Replacement of missing and unknown values, number strings, string
compression, booleans and float32."""
import hashlib

import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex
import quarn_libs.utils.prep_kernels as pk

NAN = np.nan


def same(a, b):
    a, b = list(a), list(b)
    return len(a) == len(b) and all(u == v or (u != u and v != v) for u, v in zip(a, b))


# NumpyReplaceMissingValues -------------------------------------------------

def test_replace_missing_nothing_to_look_for():
    X = np.array([["?", 1]], dtype=object)
    assert ex.NumpyReplaceMissingValues(None).transform(X) is X


def test_replace_missing_shared_markers():
    X = np.array([["?", "a"], ["b", "-"], ["c", "d"]], dtype=object)
    Y = ex.NumpyReplaceMissingValues(["?", "-"]).fit_transform(X)
    assert Y is not X and Y.dtype == object
    assert same(Y.ravel(), [NAN, "a", "b", NAN, "c", "d"])
    assert X[0, 0] == "?"
    clean = np.array([["a"]], dtype=object)
    assert ex.NumpyReplaceMissingValues(["?"]).transform(clean) is not clean


def test_replace_missing_per_column_markers_and_filling():
    X = np.array([["?", -1], [-1, "?"]], dtype=object)
    Y = ex.NumpyReplaceMissingValues([["?"], [-1]], filling_values=0).transform(X)
    assert Y.tolist() == [[0, 0], [-1, "?"]]


# NumpyReplaceUnknownValues -------------------------------------------------

def test_replace_unknown_learns_and_replaces():
    step = ex.NumpyReplaceUnknownValues()
    step.fit(np.array([["a"], ["b"], ["?"]], dtype=object))
    assert step.known_values_list == [["a", "b"]]
    Y = step.transform(np.array([["a"], ["c"], ["?"]], dtype=object))
    assert same(Y[:, 0], ["a", NAN, NAN])


def test_replace_unknown_fills_the_callers_list_once():
    known = []
    step = ex.NumpyReplaceUnknownValues(known)
    step.fit(np.array([["a", 1], ["b", 2]], dtype=object))
    assert step.known_values_list is known and known == [["a", "b"], [1, 2]]
    step.fit(np.array([["z", 9, 0]], dtype=object))
    assert known == [["a", "b"], [1, 2]] and step.n_features_in_ == 3


def test_replace_unknown_whitespace_is_removed_from_categories():
    step = ex.NumpyReplaceUnknownValues().fit(np.array([["new york"], ["paris"]], dtype=object))
    Y = step.transform(np.array([["new york"], ["newyork"], ["paris"]], dtype=object))
    assert same(Y[:, 0], [NAN, "newyork", "paris"])


def test_replace_unknown_unfitted_and_unused_settings():
    X = np.array([["a"]], dtype=object)
    assert ex.NumpyReplaceUnknownValues().transform(X) is X
    a = ex.NumpyReplaceUnknownValues(filling_values="UNK", filling_values_list=["x"])
    b = ex.NumpyReplaceUnknownValues(filling_values="UNK")
    train, test = np.array([["a"], ["b"]], dtype=object), np.array([["a"], ["q"]], dtype=object)
    assert a.fit(train).transform(test).tolist() == b.fit(train).transform(test).tolist() == [["a"], ["UNK"]]


def test_replace_unknown_tuple_is_not_learned_into():
    step = ex.NumpyReplaceUnknownValues(known_values_list=())
    X = np.array([["a"]], dtype=object)
    assert step.fit(X).known_values_list == () and step.transform(X) is X


# FloatStr2Float ------------------------------------------------------------

def test_floatstr2float_converts_tagged_columns(capsys):
    X = np.array([["1.5", "a"], ["?", "b"], ["abc", "c"]], dtype=object)
    Y = ex.FloatStr2Float(["float_str", "char_str"]).fit_transform(X)
    assert Y.dtype == object and Y is not X
    assert same(Y[:, 0], [1.5, NAN, NAN]) and Y[:, 1].tolist() == ["a", "b", "c"]
    assert "Setting value abc to NaN" in capsys.readouterr().out
    assert X[1, 0] == "?"


def test_floatstr2float_markers_and_numbers():
    col = np.array([["1.5"], ["?"], ["-"], [""], [NAN], [3], [" 2e3 "]], dtype=object)
    assert same(ex.FloatStr2Float(["float_str"]).transform(col)[:, 0], [1.5, NAN, NAN, NAN, NAN, 3.0, 2000.0])


def test_floatstr2float_empty_marker_list(capsys):
    step = ex.FloatStr2Float(["float_str"], [])
    assert same(step.transform(np.array([["?"]], dtype=object))[:, 0], [NAN])
    assert "Setting value ? to NaN" in capsys.readouterr().out


def test_floatstr2float_short_kind_list_copies_the_rest():
    X = np.array([["1.5", "a", 7], ["2", "b", NAN]], dtype=object)
    Y = ex.FloatStr2Float(["float_str"]).transform(X)
    assert Y[:, 0].tolist() == [1.5, 2.0]
    assert Y[:, 1].tolist() == ["a", "b"] and same(Y[:, 2], [7, NAN])
    Z = ex.FloatStr2Float([]).transform(X)
    assert same(Z.ravel(), X.ravel()) and Z is not X


def test_floatstr2float_other_tags_and_numeric_input():
    X = np.array([[1.0, 2.5], [NAN, 4.0]])
    Y = ex.FloatStr2Float(["float_num", None]).transform(X)
    assert Y.dtype == object and same(Y.ravel(), X.ravel())
    S = np.array([["12", "1"]], dtype=object)
    assert ex.FloatStr2Float(["int_str", "FLOAT_STR"]).transform(S).tolist() == [["12", "1"]]


def test_floatstr2float_switched_off_and_failures():
    X = np.array([["1"]], dtype=object)
    assert ex.FloatStr2Float(["float_str"], activate_flag=False).transform(X) is X
    with pytest.raises(IndexError):
        ex.FloatStr2Float(["float_str", "char_str"]).transform(X)
    with pytest.raises(TypeError):
        ex.FloatStr2Float(None).transform(X)
    with pytest.raises(AssertionError):
        ex.FloatStr2Float(["float_str"]).fit(np.zeros(3))
    step = ex.FloatStr2Float(["x"], activate_flag=False)
    assert step.fit(np.zeros((4, 3))) is step and step.n_features_in_ == 3


# CompressStrings -----------------------------------------------------------

TEXTS = np.array([["new york", 1], ["paris", 2], ["?", 3]], dtype=object)


def md5(text):
    return int(hashlib.md5(text.encode("utf-8")).hexdigest(), 16)


def test_compress_strings_removes_whitespace():
    Y = ex.CompressStrings("string", ["char_str", "int_num"], [["?"], []]).fit_transform(TEXTS)
    assert Y.tolist() == [["newyork", 1], ["paris", 2], ["?", 3]]
    assert TEXTS[0, 0] == "new york"


def test_compress_strings_hash_mode():
    Y = ex.CompressStrings("md5", ["char_str", "int_num"], [["?"], []]).transform(TEXTS)
    assert Y[0, 0] == md5("new york") and Y[1, 0] == md5("paris") and Y[0, 0] != md5("newyork")
    assert Y[2, 0] != Y[2, 0] and Y[:, 1].tolist() == [1, 2, 3]
    assert TEXTS.tolist()[0][0] == "new york"


def test_compress_strings_hash_of_fixed_width_text_keeps_whole_digests():
    X = np.array([["new york", "a"], ["paris", "b"]])
    Y = ex.CompressStrings("md5", ["char_str", "char_str"], [[], []]).transform(X)
    assert Y[:, 0].tolist() == [md5("new york"), md5("paris")]
    assert Y[:, 1].tolist() == [md5("a"), md5("b")]
    assert X.dtype.kind == "U" and X[0, 0] == "new york"


def test_compress_strings_untagged_and_numeric_columns():
    Y = ex.CompressStrings("string", ["char_strx", "int_num"], [[], []]).transform(TEXTS)
    assert Y.tolist() == TEXTS.tolist()
    F = np.array([[1.5, 2.0], [NAN, 3.0]])
    Z = ex.CompressStrings("string", ["char_str"] * 2, [[], []]).transform(F)
    assert Z is not F and np.array_equal(Z, F, equal_nan=True)


def test_compress_strings_lists_longer_are_fine_shorter_fail():
    longer = ex.CompressStrings("string", ["char_str", "x", "y"], [[], [], []])
    assert longer.transform(TEXTS)[0, 0] == "newyork"
    with pytest.raises(IndexError):
        ex.CompressStrings().transform(TEXTS)
    with pytest.raises(IndexError):
        ex.CompressStrings("string", ["x", "x"], [[]]).transform(TEXTS)
    assert ex.CompressStrings(activate_flag=False).transform(TEXTS) is TEXTS
    with pytest.raises(AssertionError):
        ex.CompressStrings().transform(np.array(["a"]))


@pytest.mark.parametrize("mode", ["string", "md5"])
def test_compress_strings_frame_with_untagged_columns_is_copied(mode):
    # Only the copy and the tagged columns are asked of X, so a pandas frame
    # without text tags passes through as a copy in either mode.
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"a": [1.0, 2.0], "b": ["x y", "z"]})
    Y = ex.CompressStrings(mode, ["float_num", "int_str"], [[], []]).transform(frame)
    assert isinstance(Y, pd.DataFrame) and Y is not frame and Y.equals(frame)


def test_compress_strings_fit_learns_nothing():
    step = ex.CompressStrings(activate_flag=False)
    assert step.fit(TEXTS, y=[1]) is step and step.n_features_in_ == 2
    assert step.dtypes_list == [] and step.misslist_list == []



class RefusingTag:
    """A kind tag whose comparison raises `error`."""

    def __init__(self, error):
        self.error = error

    def __eq__(self, other):
        raise self.error


@pytest.mark.parametrize("mode", ["string", "md5"])
def test_compress_strings_tag_whose_comparison_raises_ends_the_call_with_that_error(mode):
    # The second column's tag refuses, after the first column's work is
    # done: its error ends the call, rather than being left pending while
    # the step goes on to fail elsewhere with another.
    error = LookupError("no such kind")
    step = ex.CompressStrings(mode, ["char_str", RefusingTag(error)], [[], []])
    with pytest.raises(LookupError) as raised:
        step.fit(TEXTS).transform(TEXTS)
    assert raised.value is error


# boolean2float and float32_transform ---------------------------------------

B = np.array([[True, False], [False, True], [True, True]])
F = np.array([[1.5, NAN], [2.0, 3.0]])


def test_boolean2float():
    Y = ex.boolean2float().fit_transform(B)
    assert Y.dtype == np.float64 and Y.tolist() == [[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]
    assert B.dtype == bool
    for other in (F, np.array([[1, 2]]), np.array([[True, False]], dtype=object)):
        assert ex.boolean2float().transform(other) is other


def test_float32_transform():
    Y = ex.float32_transform().transform(F)
    assert Y.dtype == np.float32 and np.isnan(Y[0, 1]) and Y[0, 0] == 1.5
    for other in (B, np.array([[1, 2]]), F.astype(np.float32)):
        assert ex.float32_transform().transform(other) is other


@pytest.mark.parametrize("flag,converted", [(False, False), (0, False), (None, False), (1, True), (True, True)])
def test_conversion_switch(flag, converted):
    assert (ex.boolean2float(flag).transform(B) is not B) == converted
    assert (ex.float32_transform(activate_flag=flag).transform(F) is not F) == converted


def test_conversion_count_check():
    step = ex.float32_transform().fit(np.zeros((2, 3)))
    with pytest.raises(ValueError):
        step.transform(np.zeros((2, 4)))
    with pytest.raises(AssertionError):
        ex.boolean2float().transform(np.array([True]))
    step = ex.boolean2float()
    assert step.fit(np.array([True, False])) is step
