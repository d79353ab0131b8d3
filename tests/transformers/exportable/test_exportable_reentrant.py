"""Elements whose own methods empty the column they sit in: the steps and
is_all_missing hold each element while Python code can run. Each answers as
its Python rendering (the same NumPy and scikit-learn calls, the kernels'
renderings of prep_kernels) answers on a column built alike: the same result
or kind of exception, the column left in the same state."""
import pathlib
import sys

import numpy as np
import pytest
from sklearn.utils.validation import check_array

import quarn_libs.transformers.exportable as ex
from hostile_inputs import answer, self_removing_column, survives_debug_allocator, told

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


RENDERINGS = {
    "is_all_missing_nan": lambda X: is_all_missing(X, [np.nan]),
    "is_all_missing_nan_and_number": lambda X: is_all_missing(X, [np.nan, 2.0]),
    "is_all_missing": lambda X: is_all_missing(X, ["?"]),
    "is_all_missing_number": lambda X: is_all_missing(X, [2.0]),
    "NumpyReplaceMissingValues": lambda X: literal.replace_values(validated(X), np.nan, ["?"]),
    "NumpyReplaceUnknownValues": replace_unknown,
    "FloatStr2Float": float_texts,
    "CompressStrings": compress,
}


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
    where they differ. NumPy's object isin, which the renderings use, does
    not itself survive the debug allocator on these columns: the child there
    runs the steps alone."""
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
