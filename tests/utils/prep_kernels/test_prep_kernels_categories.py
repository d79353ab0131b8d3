import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk

MARKERS = pk.global_missing_values_reference_list


def column(*values):
    a = np.empty((len(values), 1), dtype=object)
    a[:, 0] = list(values)
    return a


def test_new_list_per_listed_column():
    X = np.array([["New York", 1.5], ["Paris", 2.5], ["a b", 1.5]], dtype=object)
    cats = pk.numpy_get_categories(X, range(2), MARKERS)
    assert cats == [["NewYork", "Paris", "ab"], [1.5, 2.5]]
    assert type(cats[1][0]) is float


def test_given_list_grows_in_place():
    target = [["old"]]
    X = np.array([["a", "x"], ["b", "y"]], dtype=object)
    assert pk.numpy_get_categories(X, [1], MARKERS, target) is target
    assert target == [["old"], ["x", "y"]]
    assert pk.numpy_get_categories(X, range(3), MARKERS, target) is target and len(target) == 4


def test_all_missing_column_and_order():
    X = np.array([["?", "b"], ["?", "a"]], dtype=object)
    assert pk.numpy_get_categories(X, [1, 0], MARKERS) == [[], ["a", "b"]]


@pytest.mark.parametrize("markers", [MARKERS, ["?", np.nan], [None], (np.nan,)])
def test_null_entries_are_never_categories_under_a_null_marker(markers):
    X = column("a", float("nan"), None, "b", np.nan)
    cats = pk.numpy_get_categories(X, [0], markers)
    assert cats == [["a", "b"]]


def test_null_entries_without_a_null_marker():
    cats = pk.numpy_get_categories(np.array([1.5, np.nan, 1.5]), [0], ["?"])
    assert len(cats[0]) == 2 and cats[0][0] == 1.5 and np.isnan(cats[0][1])


def test_markers_found_keep_their_whitespace():
    X = column("a b", "?", "c d")
    assert pk.numpy_get_categories(X, [0], ["?"]) == [["ab", "cd"]]
    # Only a text column's categories lose their whitespace.
    assert pk.numpy_get_categories(column(" x ", "1", "2"), [0], None) == [[" x ", "1", "2"]]


class Word:
    """A value that orders against texts but has no isalnum."""

    def __init__(self, text):
        self.text = text

    def __lt__(self, other):
        return self.text < (other.text if isinstance(other, Word) else other)

    def __gt__(self, other):
        return self.text > (other.text if isinstance(other, Word) else other)

    def __eq__(self, other):
        return isinstance(other, Word) and other.text == self.text

    def __hash__(self):
        return hash(self.text)


def test_errors():
    with pytest.raises(TypeError):
        pk.numpy_get_categories(column("a"), 5, None)
    with pytest.raises(AttributeError):
        pk.numpy_get_categories(column("a b", Word("c d"), "e"), [0], ["?"])


@pytest.mark.parametrize("markers", [5, object()])
def test_markers_are_searched_only_for_a_listed_column(markers):
    # The markers reach the value-kind inference only through a listed column.
    X = np.array([["a", "b"]], dtype=object)
    assert pk.numpy_get_categories(X, [], markers) == []
    assert pk.numpy_get_categories(X, [7], markers, [["kept"]]) == [["kept"]]
    with pytest.raises(TypeError):
        pk.numpy_get_categories(X, [0], markers)
