"""Text and sentence columns: the sampled tests, word counts and value counts."""
import numpy as np
import pytest

from quarn_libs.transformers import word_stages as ws

from word_stages_sentences import make_sentences


@pytest.fixture
def detector():
    return ws.SmallDataTextDetector()


def obj(values):
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


@pytest.mark.parametrize("values, counts, ordered", [
    (np.array(["b", "a", "b"]), [1, 2], ["a", "b", "b"]),
    (obj(["b", "a", "b", "c"]), [1, 2, 1], ["a", "b", "b", "c"]),
    (obj(["b", "a", "b", "c"])[::-1], [1, 2, 1], ["a", "b", "b", "c"]),
    (np.array([3, 1, 3, 3, 2]), [1, 1, 3], [1, 2, 3, 3, 3]),
    (np.array([], dtype=object), [], []),
])
def test_custom_unique_counts_in_value_order_and_sorts_in_place(values, counts, ordered):
    result = ws.custom_unique(values)
    assert result.dtype.kind == "i"
    assert result.tolist() == counts
    assert values.tolist() == ordered


@pytest.mark.parametrize("column", [
    obj(["12", "3.5", "1e3", " 7 ", "-2"] * 4),
    np.arange(20.0),
    np.array([], dtype=object),
])
def test_numeric_or_empty_columns_are_no_text(detector, column):
    assert not detector._is_text(column)
    assert detector._is_text(column, return_counts=True) == (False, 0)


@pytest.mark.parametrize("n_distinct, expected", [(19, False), (20, True)])
def test_categorical_bound(detector, n_distinct, expected):
    values = [f"word{i} more words" for i in range(n_distinct)]
    column = obj([values[i % n_distinct] for i in range(100)])
    assert bool(detector._is_text(column)) is expected


@pytest.mark.parametrize("n_distinct, expected", [(50, True), (51, False), (100, False)])
def test_single_word_identifier_bound(detector, n_distinct, expected):
    column = obj([f"id{i % n_distinct}" for i in range(100)])
    verdict, mean = detector._is_text(column, return_counts=True)
    assert mean == 1
    assert bool(verdict) is expected


def test_number_column_with_a_nan_is_judged_by_the_later_tests(detector):
    repeated = obj([float(i % 30) for i in range(99)] + [np.nan])
    distinct = obj([float(i) for i in range(99)] + [np.nan])
    assert bool(detector._is_text(repeated)) is True
    assert bool(detector._is_sentence(repeated, 2)) is False
    assert bool(detector._is_text(distinct)) is False


@pytest.mark.parametrize("text, words", [
    ("  two  words  ", 3),     # the double space leaves an empty piece
    ("", 1),
    ("two\twords", 1),
    ("\u3000one two\u2003", 2),  # whitespace beyond ASCII is stripped too
])
def test_word_count_of_one_value(detector, text, words):
    column = obj([text] * 10)
    assert detector.compute_num_words(column) == words


def test_word_count_mean_is_exact(detector):
    column = obj(["a b", "a b c"] * 10)
    np.random.seed(3)
    mean = detector.compute_num_words(column)  # 6 of 20 rows drawn
    assert 2 <= mean <= 3
    assert mean == pytest.approx(round(mean * 6) / 6)


def test_word_count_drops_nan_texts_and_fails_on_nothing_left(detector):
    assert detector.compute_num_words(obj(["nan", "one two"] * 50)) == 2
    with pytest.raises(ValueError):
        detector.compute_num_words(obj(["nan"] * 10))
    with pytest.raises(ValueError):
        detector.compute_num_words(obj(["a b", "c d", "e f"]))


@pytest.mark.parametrize("mean, min_num_words, expected", [
    (2.5, 3, False),   # halves go to the even neighbour
    (3.5, 4, True),
    (3, 3, True),
    (2.4999, 2, True),
])
def test_sentence_rounding(detector, monkeypatch, mean, min_num_words, expected):
    monkeypatch.setattr(detector, "_is_text", lambda column, return_counts=False: (True, mean))
    assert bool(detector._is_sentence(obj(["x"]), min_num_words)) is expected


def test_no_text_is_no_sentence(detector, monkeypatch):
    monkeypatch.setattr(detector, "_is_text", lambda column, return_counts=False: (False, 9))
    assert bool(detector._is_sentence(obj(["x"]), 1)) is False


def test_none_values_are_the_text_none_and_only_nan_is_blanked(detector):
    assert detector.compute_num_words(obj([None] * 10)) == 1
    assert detector.compute_num_words(obj(["NaN"] * 10)) == 1
    with pytest.raises(ValueError):
        detector.compute_num_words(obj([np.nan] * 10))


def test_values_are_read_as_numpy_texts(detector):
    class Shouty:
        def __str__(self):
            return "LOUD NOISES\x00\x00"
    column = obj([Shouty()] * 50 + [b"abc def"] * 50)
    verdict, mean = detector._is_text(column, return_counts=True)
    assert (bool(verdict), mean) == (False, 2)  # two distinct values in 100 rows: categorical


def test_errors_of_value_conversion_reach_the_caller(detector):
    class Broken:
        def __str__(self):
            raise RuntimeError("no text")
    for column in (obj([Broken()] * 10), obj(["some words"] * 5 + [Broken()]), obj([1.5] * 5 + [Broken()])):
        with pytest.raises(RuntimeError, match="no text"):
            detector._is_text(column)


@pytest.mark.parametrize("rows", [1, 2, 3])
def test_short_columns_are_no_sentence_column(detector, rows):
    X = np.array([["some words here", "1"]] * rows, dtype=object)
    assert detector.detect_sentence_type(X, 2).tolist() == []
    assert detector.detect_string_type(X).tolist() == []


@pytest.mark.parametrize("shape", [(5, 0), (0, 3)])
def test_matrices_without_columns_or_rows_find_nothing(detector, shape):
    X = np.empty(shape, dtype=object)
    assert detector.detect_string_type(X).tolist() == []
    assert detector.detect_sentence_type(X, 3).tolist() == []


def test_detect_and_fit_on_a_mixed_matrix(detector, text_matrix):
    assert detector.detect_sentence_type(text_matrix, 3).tolist() == [1]
    assert detector.fit(text_matrix) is detector
    assert detector.text_columns.tolist() == [1]
    assert detector.get_params() == {}


def test_sampled_column_longer_than_the_cap(detector, rng):
    column = make_sentences(rng, 400)
    verdict, mean = detector._is_text(column, return_counts=True, max_sentences=50)
    assert bool(verdict) is True and mean == 6


@pytest.mark.parametrize("make", [
    lambda c: c.astype("U"),                              # fixed-width texts
    lambda c: c.astype("U").astype(">U"),                 # big-endian texts
    lambda c: np.repeat(c, 2)[::2],                       # strided view
    lambda c: (lambda a: (a.setflags(write=False), a)[1])(c.copy()),  # read-only
])
def test_layouts_give_the_same_verdict(detector, rng, make):
    column = make_sentences(rng, 200)
    np.random.seed(1)
    expected = detector._is_text(column, return_counts=True)
    np.random.seed(1)
    assert detector._is_text(make(column), return_counts=True) == expected


@pytest.fixture
def draws(monkeypatch):
    """Records the (population, sample size) of every draw from NumPy's generator."""
    seen = []
    real = np.random.choice

    def recording(a, size=None, replace=True, p=None):
        seen.append((a, size, replace))
        return real(a, size, replace, p)
    monkeypatch.setattr(np.random, "choice", recording)
    return seen


@pytest.mark.parametrize("rows, expected", [
    (70000, [(70000, 70000, False), (70000, 21000, False)]),  # taken whole, in drawn order
    (70001, [(70001, 70000, False), (70000, 21000, False)]),  # capped, then 30 % of the sample
])
def test_text_test_sample_lengths(detector, draws, rows, expected):
    column = obj(["two words"]).repeat(rows)
    detector._is_text(column)
    assert draws == expected


@pytest.mark.parametrize("rows, size", [(10, 3), (100000, 30000), (100001, 30000)])
def test_word_count_sample_lengths(detector, draws, rows, size):
    detector.compute_num_words(obj(["a b"]).repeat(rows))
    assert draws == [(rows, size, False)]


SPACES = [chr(c) for c in range(0x110000) if chr(c).isspace()]


@pytest.mark.parametrize("ch, words", [(c, 1) for c in SPACES] +
                         [(c, 2) for c in ("\u200b", "\u180e", "\ufeff", "\x1b", "\x7f", "\xad")])
def test_whitespace_is_the_interpreters(detector, ch, words):
    # A leading character is stripped only when it is whitespace.
    text = f"{ch} x"
    assert len(text.strip().split(" ")) == words
    assert detector.compute_num_words(obj([text] * 10)) == words


def test_a_subclass_word_count_is_asked_with_the_sample():
    samples = []

    class Counting(ws.SmallDataTextDetector):
        def compute_num_words(self, column, max_sentences=100000):
            samples.append(column)
            return 7

    column = obj(["a b", np.nan, "c"] * 4)
    assert Counting()._is_text(column, return_counts=True) == (True, 7)
    (sample,) = samples
    assert sample.dtype.kind == "U" and sorted(sample.tolist()) == sorted(["a b", "", "c"] * 4)
