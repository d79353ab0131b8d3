"""Detection and cleaning against a plain NumPy rendering of the same steps,
on generated columns, with the process-wide generator seeded alike: the
answers and the generator's state afterwards must agree."""
import statistics
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from quarn_libs.transformers import word_stages as ws
from unique_counts import ReversedSort, ref_custom_unique, texts, told_with_warnings


# ---------------------------------------------------------------- rendering

def ref_compute_num_words(column, max_sentences=100000):
    n = column.shape[0]
    size = 30000 if n > 100000 else int(0.3 * n)
    sample = column[np.random.choice(n, size, replace=False)].astype(str)
    kept = [x for x in sample if x != "nan"]
    return statistics.mean([len(x.strip().split(" ")) for x in kept])


def ref_is_text(column, return_counts=False, max_sentences=70000):
    n = column.shape[0]
    size = n if n <= max_sentences else max_sentences
    sample = column[np.random.choice(n, size, replace=False)].astype(str)
    sample[sample == "nan"] = ""
    try:
        sample.astype(np.float64)
        return (False, 0) if return_counts else False
    except ValueError:
        pass
    if len(sample) < 4:
        # No row is left to count words on: too short a column to call text.
        np.random.choice(len(sample), 0, replace=False)
        return (False, 0) if return_counts else False
    mean = ref_compute_num_words(sample)
    counts = ref_custom_unique(sample)
    if len(counts) < len(sample) / 5:
        verdict = False
    elif int(mean) == 1:
        verdict = int(len(sample) / len(counts)) != 1
    else:
        verdict = True
    return (verdict, mean) if return_counts else verdict


def ref_is_sentence(column, min_num_words):
    verdict, mean = ref_is_text(column, return_counts=True)
    return bool(verdict) and round(mean) >= min_num_words


def ref_detect_string_type(data):
    data = np.asanyarray(data)
    if data.shape[1] == 0:
        return np.array([], dtype=np.int64)
    return np.where(np.apply_along_axis(ref_is_text, 0, data))[0]


def ref_detect_sentence_type(data, min_num_words):
    return np.where([ref_is_sentence(data[:, i], min_num_words) for i in range(data.shape[1])])[0]


def ref_replace_nan(column):
    if len(column) < 10000:
        texts = column.astype("str")
        texts[texts == "nan"] = ""
        return texts
    for index in range((len(column) + 9999) // 10000):
        start, end = index * 10000, min(len(column), (index + 1) * 10000)
        texts = column[start:end].astype("str")
        texts[texts == "nan"] = ""
        column[start:end] = texts
    return column


def ref_replace_special_chars(X):
    # Every column cleaned into one object array: no text is cut to the width
    # of another column's texts.
    if X.shape[1] == 0:
        raise ValueError("Cannot apply_along_axis when any iteration dimensions are 0")
    out = np.empty(X.shape, dtype=object)
    vec = np.vectorize(lambda t: t.encode("ascii", "ignore").decode("utf-8"))
    for j in range(X.shape[1]):
        texts = ref_replace_nan(X[:, j])
        cleaned = vec(texts) if len(texts) else texts
        out[:, j] = list(cleaned)
    return out


# --------------------------------------------------------------- strategies

WORDS = ["a", "bb", "ccc", "nan", "NaN", "1", "2.5", "1e3", " ", "", "x y", "é", "\u3000", "None", "\t",
         "a\x00", "\x00", "inf", "1_0", "\u0663"]
word = st.sampled_from(WORDS)
text = st.lists(word, max_size=5).map(" ".join) | st.text(max_size=6)
value = (text | st.floats(allow_nan=True) | st.integers(-5, 5) | st.none()
         | st.sampled_from([np.nan, np.float32(0.5), b"ab", True, np.int64(3)]))
# Values a text array refuses (sequences) or takes by their element.
odd = st.sampled_from([(1,), [2], bytearray(b"a"), np.array(1.5), np.array(["x"]), {1: 2}])


def obj(values):
    out = np.empty(len(values), dtype=object)
    for i, v in enumerate(values):
        out[i] = v
    return out


columns = (st.lists(value, max_size=40).map(obj)
           | st.lists(text, max_size=30).map(lambda v: np.array(v, dtype=str))
           | st.lists(text, max_size=30).map(lambda v: np.array(v, dtype=">U8"))
           | st.lists(st.floats(allow_nan=True, width=32), max_size=30).map(lambda v: np.array(v, dtype=">f4"))
           | st.lists(st.integers(-3, 3), max_size=30).map(lambda v: obj(v)[::-1])
           | st.lists(value | odd, max_size=8).map(obj))
# Columns whose values repeat, so that the later tests of the text test run.
repeated = st.tuples(st.lists(text, min_size=1, max_size=8), st.integers(4, 60), st.randoms()).map(
    lambda t: obj([t[0][t[2].randrange(len(t[0]))] for _ in range(t[1])]))

SEEDED = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def run_seeded(seed, fn, *args):
    np.random.seed(seed)
    try:
        out = ("ok", fn(*args))
    except Exception as e:  # noqa: BLE001 - the error's kind is compared
        out = ("error", type(e))
    return out, np.random.get_state()[1][:4].tolist(), np.random.get_state()[2]


def same(a, b):
    (ka, va), sa, pa = a
    (kb, vb), sb, pb = b
    assert ka == kb, (va, vb)
    if ka == "ok":
        if isinstance(va, np.ndarray):
            assert va.dtype.kind == vb.dtype.kind and va.tolist() == vb.tolist()
        else:
            assert repr(va) == repr(vb)
    else:
        assert va is vb or issubclass(va, vb) or issubclass(vb, va)
    assert (sa, pa) == (sb, pb), "the generator was not advanced alike"


def outcome(fn, *args):
    try:
        r = fn(*args)
        return ("ok", r.dtype.str.lstrip("<>|="), r.shape, r.tolist())
    except Exception as e:  # noqa: BLE001 - the error's kind is compared
        return ("error", type(e).__name__)


# -------------------------------------------------------------------- tests

@SEEDED
@given(st.one_of(columns, repeated), st.booleans(), st.integers(0, 2**31 - 1), st.sampled_from([70000, 3, 10]))
def test_is_text_agrees_with_the_rendering(column, return_counts, seed, cap):
    det = ws.SmallDataTextDetector()
    got = run_seeded(seed, det._is_text, column.copy(), return_counts, cap)
    want = run_seeded(seed, ref_is_text, column.copy(), return_counts, cap)
    same(got, want)


@SEEDED
@given(st.one_of(columns, repeated), st.integers(0, 2**31 - 1))
def test_compute_num_words_agrees_with_the_rendering(column, seed):
    det = ws.SmallDataTextDetector()
    same(run_seeded(seed, det.compute_num_words, column.copy()),
         run_seeded(seed, ref_compute_num_words, column.copy()))


@SEEDED
@given(st.lists(st.one_of(columns, repeated), min_size=1, max_size=4), st.integers(0, 6),
       st.integers(0, 2**31 - 1))
def test_detect_operations_agree_with_the_rendering(cols, min_num_words, seed):
    n = min(len(c) for c in cols)
    data = np.empty((n, len(cols)), dtype=object)
    for j, c in enumerate(cols):
        data[:, j] = c[:n]
    det = ws.SmallDataTextDetector()
    same(run_seeded(seed, det.detect_string_type, data.copy()),
         run_seeded(seed, ref_detect_string_type, data.copy()))
    same(run_seeded(seed, det.detect_sentence_type, data.copy(), min_num_words),
         run_seeded(seed, ref_detect_sentence_type, data.copy(), min_num_words))


@pytest.mark.parametrize("n", [0, 5, 70000, 70001])
def test_sampling_advances_the_generator_as_the_steps_do(n):
    column = obj(["some words here", "more words", "and a few more words"] * (n // 3 + 1))[:n]
    det = ws.SmallDataTextDetector()
    same(run_seeded(11, det._is_text, column.copy(), True),
         run_seeded(11, ref_is_text, column.copy(), True))


@settings(max_examples=200, deadline=None)
@given(st.lists(st.sampled_from(["b", "a", "", "ab", "a\x00", "é"]) | st.integers(-3, 3).map(str), max_size=30))
def test_custom_unique_agrees_with_the_rendering(values):
    a, b = np.array(values, dtype=object), np.array(values, dtype=object)
    assert ws.custom_unique(a).tolist() == ref_custom_unique(b).tolist()
    assert a.tolist() == b.tolist()


@settings(max_examples=200, deadline=None)
@given(columns)
def test_replace_nan_agrees_with_the_rendering(column):
    got, want = outcome(ws.replace_nan, column.copy()), outcome(ref_replace_nan, column.copy())
    assert got == want


@settings(max_examples=100, deadline=None)
@given(st.lists(columns, min_size=0, max_size=3))
def test_replace_special_chars_agrees_with_the_rendering(cols):
    n = min((len(c) for c in cols), default=3)
    X = np.empty((n, len(cols)), dtype=object)
    for j, c in enumerate(cols):
        X[:, j] = c[:n]
    stage = ws.TextTransformer({})
    if not cols:
        with pytest.raises(ValueError):
            stage.replace_special_chars(X)
        return
    got = outcome(stage.replace_special_chars, X.copy())
    assert got == outcome(ref_replace_special_chars, X.copy())
    if got[0] == "ok":
        assert got[1] == "O" and all(type(v) is str for v in stage.replace_special_chars(X.copy()).ravel())


# Arrays whose class sorts them its own way: the array's own sort is asked.
OWN_SORTS = {
    "masked": lambda: texts(["b", "a", "c", "a"], mask=[0, 1, 0, 0]),
    "masked, nothing masked": lambda: texts(["b", "a", "c", "a"], mask=[0, 0, 0, 0]),
    "a sort of its own": lambda: texts(["b", "a", "a", "c", "b"]).view(ReversedSort),
}


def assert_same_outcome(mine, theirs):
    """custom_unique of `mine` answers, or raises, as the rendering does on
    its twin `theirs`."""
    outcomes = []
    for call, a in ((ws.custom_unique, mine), (ref_custom_unique, theirs)):
        try:
            outcomes.append(("ok", call(a).tolist()))
        except Exception as e:  # noqa: BLE001 - the error is the outcome
            outcomes.append(("raised", type(e), str(e)))
    assert outcomes[0] == outcomes[1]


@pytest.mark.parametrize("kind", OWN_SORTS)
def test_custom_unique_sorts_as_the_arrays_own_sort(kind):
    mine, theirs = OWN_SORTS[kind](), OWN_SORTS[kind]()
    assert_same_outcome(mine, theirs)
    assert type(mine) is type(theirs) and mine.tolist() == theirs.tolist()
    assert np.ma.getmaskarray(mine).tolist() == np.ma.getmaskarray(theirs).tolist()


# Entries whose comparisons run no code: texts (masked ones among them), or
# numbers (a masked array sorts its masked entries as a text, which numbers
# have no order with), each array in every kind that sorts itself.
plain_entries = (
    st.lists(st.tuples(st.sampled_from(["b", "a", "", "ab", "a\x00", "é"]), st.booleans()), max_size=20)
    | st.lists(st.tuples(st.sampled_from([0, 1, -1, 2**64, 0.0, 1.0, float("nan"), True, False]), st.just(False)),
               max_size=20))


@settings(max_examples=200, deadline=None)
@given(plain_entries, st.sampled_from(["masked", "a sort of its own"]))
def test_arrays_that_sort_themselves_over_plain_entries_agree_with_the_rendering(entries, kind):
    values, masked = [v for v, _ in entries], [m for _, m in entries]
    made = []
    for _ in range(2):
        a = texts(values, mask=masked) if kind == "masked" else texts(values).view(ReversedSort)
        made.append(a)
    mine, theirs = made
    assert_same_outcome(mine, theirs)
    assert repr(np.ma.getdata(mine).tolist()) == repr(np.ma.getdata(theirs).tolist())
    assert np.ma.getmaskarray(mine).tolist() == np.ma.getmaskarray(theirs).tolist()


class NoInequality:
    """A value that sorts by its number and whose `!=` fails, which NumPy
    meets with a DeprecationWarning (raised where warnings are errors)."""

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v

    def __eq__(self, other):
        return self.v == other.v

    def __ne__(self, other):
        raise TypeError("no inequality")

    __hash__ = None


class MaskableNoInequality(NoInequality):
    """NoInequality that a masked array can sort: it sorts its masked
    entries as its filler text, which these sort before."""

    def __lt__(self, other):
        return self.v < getattr(other, "v", 100)

    def __gt__(self, other):
        return self.v > getattr(other, "v", 100)


# NumPy gives up on the neighbours' `!=` (both ways) and answers a bare
# True, which a masked array takes as it stands, as `masked` for a single
# masked pair, and as no truth for several pairs of which some are masked.
@pytest.mark.parametrize("mask", [[0, 0], [0, 1], [1, 1], [0, 0, 0], [0, 1, 1]])
def test_neighbours_refusing_inequality_answer_as_a_masked_array_does(mask):
    outcomes = []
    for call in (ws.custom_unique, ref_custom_unique):
        a = texts([MaskableNoInequality(v) for v in range(len(mask), 0, -1)], mask=mask)
        outcomes.append((told_with_warnings(call, a), shown(np.ma.getdata(a)), np.ma.getmaskarray(a).tolist()))
    assert outcomes[0] == outcomes[1], outcomes


# What raises, the values that make it raise and what it raises: the sort,
# part-way, once it has moved the ones first (a text and a number have no
# order); the comparison of neighbours, once the sort is done.
RAISING = {
    "sort": (lambda: [2.0, 1, 1, "a"], TypeError),
    "neighbours": (lambda: [NoInequality(v) for v in (1, 2, 1, 0)], DeprecationWarning),
}


def shown(a):
    return [v.v if isinstance(v, NoInequality) else v for v in a.tolist()]


def laid_out(values, layout):
    if layout == "contiguous":
        return texts(values)
    if layout == "reversed view":
        return texts(values[::-1])[::-1]
    if layout == "strided view":
        return texts([v for value in values for v in (value, 0)])[::2]
    if layout == "masked":
        return texts(values, mask=[0, 0, 0, 0])
    if layout == "masked, no mask":
        return np.ma.masked_array(texts(values))
    return texts(values).view(ReversedSort)


# Each layout, and whether NumPy's sort leaves it partly reordered when it
# raises: where it sorts the array where it lies, rather than in a buffer it
# copies back only after a sort that succeeds.
UNORDERED = {
    "contiguous": True,
    "reversed view": False,
    "strided view": False,
    "masked": False,
    "masked, no mask": True,
    "a sort of its own": True,
}


@pytest.mark.parametrize("step", RAISING)
@pytest.mark.parametrize("layout", UNORDERED)
def test_a_step_that_raises_leaves_the_array_as_the_steps_left_it(layout, step):
    values, error = RAISING[step]
    mine, theirs = laid_out(values(), layout), laid_out(values(), layout)
    before = shown(mine)
    raised = []
    for call, a in ((ws.custom_unique, mine), (ref_custom_unique, theirs)):
        with warnings.catch_warnings(), pytest.raises(error) as e:
            warnings.simplefilter("error", DeprecationWarning)
            call(a)
        raised.append(str(e.value))
    assert raised[0] == raised[1]
    assert (shown(theirs) != before) == (UNORDERED[layout] or step == "neighbours")
    assert type(mine) is type(theirs) and shown(mine) == shown(theirs)
