"""Cleaning of text columns and the row-batch arithmetic."""
import numpy as np
import pytest

from quarn_libs.transformers import word_stages as ws

from word_stages_sentences import make_sentences


def obj(values):
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


@pytest.mark.parametrize("rows, batch, batches", [(0, 10, 0), (50000, 50000, 1), (50001, 50000, 2),
                                                  (10000, 10000, 1), (25, 10, 3)])
def test_number_of_batches(rows, batch, batches):
    assert ws._compute_num_batches(range(rows), batch) == batches
    assert ws._compute_num_batches(column=range(rows), batch_size=batch) == batches


def test_number_of_batches_of_size_zero():
    with pytest.raises(ZeroDivisionError):
        ws._compute_num_batches([1, 2], 0)


@pytest.mark.parametrize("index, end", [(0, 10), (1, 20), (2, 25), (5, 60)])
def test_end_index(index, end):
    assert ws._compute_end_index(list(range(25)), index, 3, 10) == end


@pytest.mark.parametrize("text, cleaned", [("Zürich", "Zrich"), ("ÄÖÜ€", ""), ("plain ascii", "plain ascii"),
                                           ("a\udcffb", "ab"), ("", "")])
def test_replace_unicode(text, cleaned):
    assert ws.replace_unicode(text) == cleaned


def test_replace_unicode_of_no_text():
    with pytest.raises(AttributeError):
        ws.replace_unicode(3)


def test_replace_nan_below_the_batch_size_returns_new_texts():
    column = obj([np.nan, "a", None, "nan", "NaN", "nan ", 1.5])
    result = ws.replace_nan(column)
    assert result is not column
    assert result.tolist() == ["", "a", "None", "", "NaN", "nan ", "1.5"]
    assert np.isnan(column[0])


@pytest.mark.parametrize("rows", [10000, 10001])
def test_replace_nan_from_the_batch_size_on_works_in_place(rows):
    column = obj([np.nan, "x" * 40]).repeat(rows // 2 + 1)[:rows]
    result = ws.replace_nan(column)
    assert result is column
    assert set(column.tolist()) == {"", "x" * 40}


def test_replace_nan_of_a_read_only_long_column_refuses():
    column = obj(["nan"]).repeat(10000)
    column.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        ws.replace_nan(column)


def reference_clean(X):
    """The cleaning on the interpreter's texts, one value at a time."""
    def one(v):
        if isinstance(v, bytes):
            t = v.decode("ascii")
        else:
            t = v if type(v) is str else str(v)
        t = "" if t == "nan" else t
        return t.encode("ascii", "ignore").decode("utf-8")
    return np.array([[one(v) for v in row] for row in X], dtype=object).reshape(X.shape)


def test_cleaning_keeps_every_text_whole():
    # A short first column once set the width of every cleaned text.
    X = np.array([["a", "a long sentence with Ümlauts and more words"],
                  ["b", "another long sentence"]], dtype=object)
    cleaned = ws.TextTransformer({}).replace_special_chars(X)
    assert cleaned.dtype == object and cleaned.shape == X.shape
    assert cleaned[0, 1] == "a long sentence with mlauts and more words"
    assert cleaned.tolist() == reference_clean(X).tolist()


def test_cleaning_of_mixed_values_matches_the_reference(rng):
    X = np.empty((500, 3), dtype=object)
    X[:, 0] = make_sentences(rng, 500)
    X[::7, 0] = "café nan"
    X[:, 1] = rng.choice(np.array([np.nan, None, 3, 2.5, "nan", "Åsa", b"bytes"], dtype=object), 500)
    X[:, 2] = "x"
    before = X.copy()
    cleaned = ws.TextTransformer({}).replace_special_chars(X)
    assert cleaned.tolist() == reference_clean(before).tolist()
    assert X[0, 0] == before[0, 0]  # below 10000 rows the argument is left alone


def test_cleaning_over_several_batches_equals_one_pass(rng):
    n = 50001
    X = np.empty((n, 2), dtype=object)
    X[:, 0] = np.where(rng.rand(n) < 0.1, np.nan, "müde Wörter")
    X[:, 1] = "ok"
    expected = reference_clean(X)
    cleaned = ws.TextTransformer({}).replace_special_chars(X)
    assert cleaned.tolist() == expected.tolist()
    # From 10000 rows on the argument receives the text forms, "nan" blanked.
    assert X[rng.randint(n), 1] == "ok" and set(X[:, 0].tolist()) == {"", "müde Wörter"}


@pytest.mark.parametrize("X", [np.empty((0, 2), dtype=object), np.array([["a"]], dtype="U1"),
                               np.array([["é", "b"]], dtype=">U1")])
def test_cleaning_shapes_and_typed_texts(X):
    cleaned = ws.TextTransformer({}).replace_special_chars(X)
    assert cleaned.shape == X.shape
    assert cleaned.tolist() == reference_clean(X).tolist()


def test_cleaning_without_columns_fails():
    with pytest.raises(ValueError):
        ws.TextTransformer({}).replace_special_chars(np.empty((3, 0), dtype=object))


@pytest.mark.parametrize("cell", [(1,), [1, 2], bytearray(b"ab"), np.array([1])])
def test_sequences_are_refused_as_text_arrays_refuse_them(cell):
    column = obj(["a", "b", "c", "d", "e"])
    column[2] = cell
    with pytest.raises(ValueError, match="sequence"):
        ws.TextTransformer({}).replace_special_chars(column.reshape(-1, 1))
    with pytest.raises(ValueError, match="sequence"):
        ws.SmallDataTextDetector()._is_text(column)


def test_a_zero_dimensional_array_is_taken_by_its_element():
    column = obj(["a b", np.array(1.5), np.array("x y"), "c d"])
    assert ws.TextTransformer({}).replace_special_chars(column.reshape(-1, 1)).ravel().tolist() == \
        ["a b", "1.5", "x y", "c d"]
