"""Elements whose own methods empty the column they sit in: the steps and
is_all_missing hold each element while Python code can run. Each answers as
its Python rendering (the same NumPy and scikit-learn calls, the kernels'
renderings of prep_kernels) answers on a column built alike, every entry of
it held: the same result or kind of exception, the column left in the same
state."""
import pathlib
import sys

import numpy as np
import pandas as pd
import pytest
from sklearn.impute import SimpleImputer
from sklearn.preprocessing import OrdinalEncoder, StandardScaler
from sklearn.utils.validation import check_array

import quarn_libs.transformers.exportable as ex
from hostile_inputs import (answer, assert_survives_debug_allocator, holding, self_removing_column,
                            survives_debug_allocator, told)

# The renderings of the kernels the steps run live beside the kernels' tests.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "utils" / "prep_kernels"))
import prep_kernels_literal as literal  # noqa: E402

CASES = {
    "is_all_missing_nan": lambda X: ex.is_all_missing(X, [np.nan]),
    "is_all_missing_nan_and_number": lambda X: ex.is_all_missing(X, [np.nan, 2.0]),
    "is_all_missing": lambda X: ex.is_all_missing(X, ["?"]),
    "is_all_missing_number": lambda X: ex.is_all_missing(X, [2.0]),
    "NumpyReplaceMissingValues": lambda X: ex.NumpyReplaceMissingValues(["?"]).fit(X).transform(X),
    "NumpyReplaceUnknownValues": lambda X: ex.NumpyReplaceUnknownValues().fit(X).transform(X),
    "FloatStr2Float": lambda X: ex.FloatStr2Float(["float_str"], ["?"]).fit(X).transform(X),
    "CompressStrings": lambda X: ex.CompressStrings("hash", ["char_str"], [["?"]]).fit(X).transform(X),
}


def is_all_missing(x, bad_vals):
    def build(values):
        return [v for v in values if not np.isnan(v)]

    try:
        std_bad = build(bad_vals)
    except Exception:  # noqa: BLE001 - as defined: any failure wraps bad_vals in a list
        bad_vals = [bad_vals]
        std_bad = build(bad_vals)
    assert len(bad_vals) <= len(std_bad) + 1
    if len(std_bad) == len(bad_vals):
        return np.all(np.isin(x, std_bad))
    return np.all(np.fromiter((np.isnan(float(v)) or np.isin(v, std_bad) for v in x), float))


def validated(X):
    """The steps' input validation, whose result they do not use."""
    check_array(X, ensure_min_features=1, ensure_min_samples=1, dtype=None, force_all_finite="allow-nan",
                accept_sparse=True)
    return X


def replace_unknown(X):
    known = literal.categories(X, range(X.shape[1]), ex.global_missing_values_reference_list)
    return literal.replace_values(validated(X), np.nan, known, invert=True)


def float_texts(X):
    Y = np.empty(validated(X).shape, dtype=object)
    Y[:, 0] = literal.floatstr2float(X[:, 0], ["?"])
    return Y


def compress(X):
    Y = validated(X).copy()
    Y[:, 0] = literal.compress_str_column(Y[:, 0], ["?"], "hash")
    return Y


# Each rendering holds every entry of its column: an element that empties
# the column frees entries NumPy goes on reading (its isin asks the other
# side of a comparison with the element freed), and the steps, which hold
# them, answer as the held rendering does.
RENDERINGS = {name: holding(call) for name, call in {
    "is_all_missing_nan": lambda X: is_all_missing(X, [np.nan]),
    "is_all_missing_nan_and_number": lambda X: is_all_missing(X, [np.nan, 2.0]),
    "is_all_missing": lambda X: is_all_missing(X, ["?"]),
    "is_all_missing_number": lambda X: is_all_missing(X, [2.0]),
    "NumpyReplaceMissingValues": lambda X: literal.replace_values(validated(X), np.nan, ["?"]),
    "NumpyReplaceUnknownValues": replace_unknown,
    "FloatStr2Float": float_texts,
    "CompressStrings": compress,
}.items()}


def hostile(name, position, answer_given=False):
    items = [float("nan"), "?", 1.5]
    X = self_removing_column(items=[np.float64(v) if isinstance(v, float) else v for v in items], position=position,
                             answer=answer_given)
    return X if name.startswith("is_all_missing") else X.reshape(-1, 1)


# Where the step's words are its own: the rendering of the unknown-value
# search raises with "Exception raised!" alone.
OWN_WORDS = {
    ("NumpyReplaceUnknownValues", NotImplemented):
        ("raised", Exception, "Exception raised!\nTypeError: '<' not supported between instances of 'float' and "
                              "'SelfRemover'\n\nExiting ..."),
}
ANSWERS_GIVEN = (False, NotImplemented)


def run_case(name, position):
    """How the step ends (told()) for either answer of the element's
    comparisons."""
    return [told(CASES[name], hostile(name, position, answer_given)) for answer_given in ANSWERS_GIVEN]


def rendered_case(name, position):
    """How the rendering ends on columns built alike, the step's own words
    where they differ."""
    return [OWN_WORDS.get((name, answer_given)) or told(RENDERINGS[name], hostile(name, position, answer_given))
            for answer_given in ANSWERS_GIVEN]


@pytest.mark.parametrize("name", sorted(CASES))
@pytest.mark.parametrize("position", [0, 2])
def test_element_that_empties_the_column(name, position):
    # The result, or the error and its words.
    assert run_case(name, position) == rendered_case(name, position)


@pytest.mark.parametrize("name", sorted(CASES))
@pytest.mark.parametrize("position", [0, 2])
def test_element_that_empties_the_column_answers_as_the_rendering(name, position):
    assert answer(CASES[name], hostile(name, position)) == answer(RENDERINGS[name], hostile(name, position))


def test_freed_elements_are_never_read_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_exportable_reentrant as t\n"
        "for n in sorted(t.CASES):\n"
        "    for p in (0, 2): t.run_case(n, p)"))
    assert survived, errors


class Rewriting(str):
    """A text whose first comparison, of any such text, writes fresh texts
    over the whole series it is armed with (as pandas' positional indexing
    writes), freeing the texts that only the series held."""

    armed = None

    def __eq__(self, other):
        series, Rewriting.armed = Rewriting.armed, None
        if series is not None:
            series.iloc[:] = ["z%d" % k for k in range(len(series))]
        return str.__eq__(self, other)

    __hash__ = str.__hash__


# A column of pandas' own strings, kept in an array of objects NumPy reads
# as it is: as a series, and as a frame's one column.
STRING_FORMS = {"series": lambda series: series, "frame": lambda series: series.to_frame()}


def string_column(form):
    texts = [Rewriting("a%d" % k) if k % 2 else "y%d" % k for k in range(6)]
    series = pd.Series(pd.array(texts, dtype="string"))
    Rewriting.armed = series
    return STRING_FORMS[form](series)


def assert_string_column_answers(form):
    # NumPy's membership test of the column, every entry held by a list of
    # the tests' own: none of its texts is a marker.
    column = string_column(form)
    held = list(np.asarray(column).ravel())  # noqa: F841 - kept alive for the call
    assert not np.all(np.isin(column, [-999, 3]))
    assert told(ex.is_all_missing, string_column(form), [-999, 3], shown=repr) == ("ok", "False")


@pytest.mark.parametrize("form", STRING_FORMS)
def test_a_column_of_pandas_strings_is_held_while_its_texts_are_compared(form):
    assert_survives_debug_allocator(__file__, "assert_string_column_answers", form)


class Rewrites(str):
    """A text whose first use by the library, of any such text, writes fresh
    texts over the whole matrix it is armed with (freeing the entries only
    the matrix held), counting the strike. Its conversion to a float then
    hands back no float, which the interpreter refuses once the conversion
    has returned, and its comparisons hand over to the other side, which
    the interpreter asks once the comparison has returned: nothing of
    either keeps the entry alive. Its hash is its text's."""

    armed = None
    strikes = 0

    def _strike(self):
        X, Rewrites.armed = Rewrites.armed, None
        if X is not None:
            Rewrites.strikes += 1
            X[...] = rewriting_matrix(kind=type(self).__name__)

    def __float__(self):
        self._strike()
        return "no float"

    def __eq__(self, other):
        self._strike()
        return NotImplemented

    __ne__ = __eq__

    def __hash__(self):
        self._strike()
        return str.__hash__(self)


class FloatOnly(Rewrites):
    """A Rewrites text that strikes only in its conversion to a float: its
    comparisons and hash are its text's. Nothing that compares or hashes the
    entries strikes (such as the scan for wholly missing columns that a
    fit runs first, under a hold of its own): the strike comes where
    scikit-learn converts the matrix to floats."""

    __eq__ = str.__eq__
    __ne__ = str.__ne__
    __hash__ = str.__hash__


KINDS = {"Rewrites": Rewrites, "FloatOnly": FloatOnly}
TEXTS = [["a", "b"], ["a", "c"], ["b", "b"]]


def rewriting_matrix(armed=False, kind="Rewrites"):
    X = np.empty((3, 2), dtype=object)
    X[...] = [[KINDS[kind](text) for text in row] for row in TEXTS]
    if armed:
        Rewrites.armed = X
    return X


def floats():
    return np.array([[1.0, 2.0], [3.0, 5.0], [4.0, 4.0]])


def texts():
    return np.array(TEXTS, dtype=object)


# The steps' fit and transform (after a plain fit) on the caller's matrix,
# which each hands scikit-learn, and the same estimators called in Python.
# The numeric steps convert the matrix to floats; the imputer of categories
# compares its entries, and the encoder hashes and compares them.
HANDED = {
    "OptStandardScaler.fit": (lambda X: ex.OptStandardScaler().fit(X), lambda X: StandardScaler().fit(X)),
    "OptStandardScaler.transform": (lambda X: ex.OptStandardScaler().fit(floats()).transform(X),
                                    lambda X: StandardScaler().fit(floats()).transform(X)),
    "NumImputer.fit": (lambda X: ex.NumImputer("mean", -1).fit(X), lambda X: SimpleImputer(missing_values=-1).fit(X)),
    "NumImputer.transform": (lambda X: ex.NumImputer("mean", -1).fit(floats()).transform(X),
                             lambda X: SimpleImputer(missing_values=-1).fit(floats()).transform(X.astype(np.float64))),
    "CatImputer.transform": (lambda X: ex.CatImputer("most_frequent", np.nan).fit(texts()).transform(X),
                             lambda X: SimpleImputer(strategy="most_frequent").fit(texts()).transform(X)),
    "CatEncoder.transform": (lambda X: ex.CatEncoder("ordinal", "auto", np.float64, "ignore").fit(texts()).transform(X),
                             lambda X: OrdinalEncoder(dtype=np.float64).fit(texts()).transform(X)),
}
# How the estimators end: a conversion to floats meets no float; the
# imputer hands back the texts as they stand (none is missing), the encoder
# their codes.
def no_float(kind):
    return ("raised", TypeError, "%s.__float__ returned non-float (type str)" % kind)


ENDS = {"CatImputer.transform": lambda: told(np.copy, rewriting_matrix()),
        "CatEncoder.transform": lambda: told(np.array, [[0.0, 0.0], [0.0, 1.0], [1.0, 0.0]])}


def struck_once(call, X):
    """How call(X) ends; the call struck once."""
    Rewrites.strikes = 0
    ended = told(call, X)
    assert (Rewrites.strikes, Rewrites.armed) == (1, None), "the call never used an entry"
    return ended


def assert_step_answers(case, kind="Rewrites", step=None):
    """The case's estimator, on a matrix of `kind` entries every one of
    which the test holds, and its step (or `step`) on one that nothing else
    holds: each strikes once inside the call, and they end alike, as ENDS
    says."""
    own_step, estimator = HANDED[case]
    X = rewriting_matrix(armed=True, kind=kind)
    held = list(X.ravel())  # noqa: F841 - every entry kept alive for the call
    rendered = struck_once(estimator, X)
    assert rendered == ENDS.get(case, lambda: no_float(kind))(), rendered
    assert struck_once(step or own_step, rewriting_matrix(armed=True, kind=kind)) == rendered


# Each case with texts that strike at their first use of any kind; and the
# imputer's fit with texts that strike only when converted to floats. The
# first kind strike in the fit's scan for wholly missing columns, which
# compares them under a hold of its own; the second strike in scikit-learn's
# conversion, where only the fit's hold keeps them alive.
STRUCK = [(case, "Rewrites") for case in HANDED] + [("NumImputer.fit", "FloatOnly")]


@pytest.mark.parametrize("case, kind", STRUCK)
def test_a_step_holds_the_matrix_it_hands_scikit_learn(case, kind):
    # NumPy's conversion of the matrix touches an entry again after its
    # conversion failed: by then the entry wrote over the matrix, and only
    # the step's hold keeps it alive. The categorical steps' scikit-learn
    # holds what it compares (the imputer copies the matrix first, the
    # encoder looks up one entry at a time, holding it), so there the
    # answer on the rewritten matrix is what stands.
    assert_survives_debug_allocator(__file__, "assert_step_answers", case, kind)


def never_reading(case, kind):
    """A step that never reads an entry of the matrix it is given: it hands
    scikit-learn a twin of its own, made while nothing is armed, and so
    ends as the case's estimator ends without any strike."""
    estimator = HANDED[case][1]

    def step(X):
        armed, Rewrites.armed = Rewrites.armed, None
        try:
            return estimator(rewriting_matrix(kind=kind))
        finally:
            Rewrites.armed = armed
    return step


@pytest.mark.parametrize("case, kind", STRUCK)
def test_a_step_that_never_reads_an_entry_fails_its_case(case, kind):
    # It answers as the estimator does, so only the count of strikes inside
    # the call tells it from a step that holds what it reads. The step
    # reads nothing that can be freed: run here.
    with pytest.raises(AssertionError, match="the call never used an entry"):
        assert_step_answers(case, kind, step=never_reading(case, kind))
