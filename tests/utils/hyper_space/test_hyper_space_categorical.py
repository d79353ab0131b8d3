"""CategoricalParameter: categories by position, default last, outliers after."""
import inspect

import numpy as np
import pytest

from quarn_libs.utils.hyper_space import CategoricalParameter


@pytest.fixture
def algo():
    return CategoricalParameter("algo", ["b", "a", "c"], "a")


def test_default_last_others_sorted(algo):
    assert str(inspect.signature(CategoricalParameter)) == "(name=None, values=None, default=None)"
    assert list(vars(algo)) == ["type", "name", "vmin", "vmax", "default", "list", "outliers"]
    assert algo.type is int and algo.get_type() is int
    assert (algo.list, algo.vmin, algo.vmax) == (["b", "c", "a"], 0, 2)
    assert algo.get_min_max_default_tuple() == (0, 2, 2)
    assert algo.get_range() == (0, 2)
    assert (algo.encode("c"), algo.encode("a")) == (1, 2)
    assert repr(algo) == "(int(0), int(2), int(2)) # ['b', 'c', 'a']"


def test_candidates_are_a_copy(algo):
    got = algo.get_as_values_list(10)
    assert got == ["b", "c", "a"] and got is not algo.list
    got.append("z")
    assert algo.list == ["b", "c", "a"]


def test_outliers(algo):
    for v in ("z", "b", "z"):
        assert algo.surround(v) is None
    assert algo.outliers == ["z"]
    assert algo.encode("z") == 3
    assert algo.decode(1) == 1
    with pytest.raises(ValueError, match="^'q' is not in list$"):
        algo.encode("q")
    algo.add("z")  # an outlier that becomes a category stays an outlier
    assert (algo.list, algo.vmax, algo.outliers, algo.encode("z")) == (["b", "c", "z", "a"], 3, ["z"], 2)


def test_new_default_moves_last(algo):
    algo.set_default("b")
    assert (algo.list, algo.vmax) == (["a", "c", "b"], 2)
    algo.set_default(None)
    assert algo.list == ["a", "c", "b"]


@pytest.mark.parametrize("args, values, vmin, vmax", [
    (("algo", ["b", "c"], "a"), ["b", "c", "a"], 0, 2),      # default not among the values
    (("algo", ["c", "a", "b"]), ["c", "a", "b"], 0, 2),      # no default: order of arrival
    (("algo", ["a", "", "a", "b"]), ["a", "b"], 0, 1),       # duplicates and the empty text
    (("algo", [1, True, 2]), [1, 2], 0, 1),                  # equal values of different types
    (("algo",), [None], 0, 0),                               # no values: the category None
    (("algo", [], "a"), [], None, None),                     # no category: default not added
    (("algo", "abc"), ["a", "b", "c"], 0, 2),                # a text adds its characters
    (("algo", 5), [5], 0, 0),                                # a number is one category
    (("algo", ["b", ("x",), "a"], "a"), ["b", ("x",), "a"], 0, 2),  # unorderable: arrival order kept
])
def test_construction_edge_cases(args, values, vmin, vmax):
    p = CategoricalParameter(*args)
    assert (p.list, p.vmin, p.vmax) == (values, vmin, vmax)


def test_texts_of_edge_cases():
    assert repr(CategoricalParameter("algo", ["c", "a", "b"])) == "(int(0), int(2), None) # ['c', 'a', 'b']"
    assert repr(CategoricalParameter("algo")) == "(int(0), int(0), None) # [None]"
    assert CategoricalParameter("algo").get_min_max_default_tuple() == (0, 0, 0)
    empty = CategoricalParameter("algo", [], "a")
    assert empty.get_min_max_default_tuple() == (None, None, None)
    with pytest.raises(ValueError, match="^'a' is not in list$"):
        repr(empty)


def test_unorderable_categories_are_all_kept(capsys):
    # Mended: a failed sort keeps every category (default last) instead of
    # dropping all but the default.
    p = CategoricalParameter("algo", [1, "a"], "a")
    assert capsys.readouterr().out == "handled exception '<' not supported between instances of 'str' and 'int'\n"
    assert (p.list, p.vmin, p.vmax) == ([1, "a"], 0, 1)
    p.add(2.5)
    assert p.list == [1, 2.5, "a"] and p.vmax == 2
    assert p.encode(2.5) == 1
    capsys.readouterr()
    q = CategoricalParameter("algo", [1, "a"])
    assert q.list == [1, "a"] and capsys.readouterr().out == ""


def test_unorderable_category_that_cannot_be_told_from_the_default_is_kept(capsys):
    class Opaque:
        def __ne__(self, other):
            raise RuntimeError("no comparison")

        __lt__ = __gt__ = __ne__
        __hash__ = object.__hash__

    o = Opaque()
    p = CategoricalParameter("algo", ["b", o], "a")
    assert p.list == ["b", o, "a"] and p.vmax == 2
    assert capsys.readouterr().out.startswith("handled exception no comparison\n")


def test_extend_and_add():
    p = CategoricalParameter("k", ["b"], "z")
    assert p.extend(["c", "a"]) is None and p.list == ["a", "b", "c", "z"]
    p.extend(7)  # not iterable: one category; ordering it fails but nothing is lost
    assert sorted(map(str, p.list)) == ["7", "a", "b", "c", "z"] and p.list[-1] == "z"
    assert p.vmax == 4
    p.extend()
    assert None in p.list and p.list[-1] == "z"


def test_extend_lets_interrupts_through():
    def values():
        yield "a"
        raise KeyboardInterrupt

    p = CategoricalParameter("k")
    with pytest.raises(KeyboardInterrupt):
        p.extend(values())
    assert p.list == [None, "a"]


def test_keep_sorted_through_the_object():
    calls = []

    class Counting(CategoricalParameter):
        def keep_sorted(self):
            calls.append(list(self.list))
            super().keep_sorted()

    p = Counting("k", ["b", "a"], "b")
    assert calls and p.list == ["a", "b"]


def test_equality_that_changes_the_list_does_not_crash():
    class Meddler:
        def __init__(self, victim):
            self.victim = victim

        def __eq__(self, other):
            self.victim.list.clear()
            return False

        __hash__ = object.__hash__

    # As `in` over a list reads it: the first comparison empties the list,
    # the search ends there, and the value is added to the empty list.
    p = CategoricalParameter("k", ["a", "b"])
    m = Meddler(p)
    p.add(m)
    assert len(p.list) == 1 and p.list[0] is m
    # The search for the outlier empties the list again; the outlier is kept.
    outlier = Meddler(p)
    p.surround(outlier)
    assert p.list == [] and len(p.outliers) == 1 and p.outliers[0] is outlier


class Rebinder:
    """Rebinds one field of the descriptor at its n-th equality test."""

    def __init__(self, field, value, at):
        self.victim, self.field, self.value, self.at, self.calls = None, field, value, at, 0

    def __eq__(self, other):
        self.calls += 1
        if self.calls == self.at:
            setattr(self.victim, self.field, self.value)
        return False

    def __ne__(self, other):
        return not self.__eq__(other)

    __lt__ = __gt__ = lambda self, other: False
    __hash__ = object.__hash__


@pytest.mark.parametrize("field, at, op, result, values, outliers", [
    # The list is read again for the append, after the membership test.
    ("list", 2, "add", None, ["fresh", "R", "b"], []),
    # The count of categories is taken before the outliers are searched.
    ("list", 1, "encode", 1, ["fresh"], ["R"]),
    # The default is read at every comparison and again when it is put last.
    ("default", 4, "add", None, ["a", "R", "zz"], []),
])
def test_fields_read_when_the_step_needs_them(field, at, op, result, values, outliers):
    p = CategoricalParameter("k", ["a", "b"], "b")
    r = Rebinder(field, ["fresh"] if field == "list" else "zz", at)
    r.victim = p
    if op == "encode":
        p.outliers.append(r)
    assert getattr(p, op)(r) == result
    assert [("R" if v is r else v) for v in p.list] == values
    assert [("R" if v is r else v) for v in p.outliers] == outliers


@pytest.mark.filterwarnings("ignore::FutureWarning")  # an array compared with the empty text
def test_equality_failure_in_add_passes_on():
    p = CategoricalParameter("k", [(1, 2)])
    p.list = [np.array([1, 2])]
    with pytest.raises(ValueError, match="truth value of an array"):
        p.add(np.array([1, 3]))
    assert len(p.list) == 1
