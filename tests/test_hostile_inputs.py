"""The harness of the hostile-input tests (hostile_inputs.py) catches the
faults it is there for: toy kernels carry them, and the tests it builds fail
on them. A case whose outcome is an error of the test's own code fails
instead of comparing that error with itself."""
import os

import numpy as np
import pandas as pd
import pytest

import quarn_libs.transformers.exportable as ex
import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import (ANSWERED_OTHERWISE, LAYOUTS, STORM_COLUMNS, Kernel, Raises, answer,
                            assert_answers_under_storm, finalizer_storm, make_hostile_tests, make_layout_test,
                            object_column, outcome, seeded, storm_column, told, told_while_handling,
                            tracked_objects_made)

MATRIX = np.arange(8.0).reshape(4, 2)


def layout_dependent(X):
    """A kernel that answers one more on a column that is not native,
    aligned and C-contiguous, as one that reads its buffer as if it were."""
    return X.size + (not (X.flags.aligned and X.flags.c_contiguous and X.dtype.isnative))


# The layouts in which it answers otherwise: all but a read-only copy.
DIFFERING = {"strided", "reversed", "fortran", "unaligned"}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("entry", [layout_dependent, Kernel(layout_dependent)], ids=["call", "Kernel"])
def test_a_layout_test_fails_where_the_answer_depends_on_the_layout(entry, layout):
    test = make_layout_test({"toy": entry}, {"matrix": MATRIX})
    if layout in DIFFERING:
        with pytest.raises(AssertionError):
            test("toy", "matrix", layout)
    else:
        test("toy", "matrix", layout)


# A fault of each kind the hostile tables' layout tests are there to catch,
# and the layout that shows it.
FAULTS = {
    "unaligned": lambda X: X.size + (not X.flags.aligned),
    "strided": lambda X: X.size + (not X.flags.c_contiguous),
    "big_endian": lambda X: X.size + (not X.dtype.isnative),
}


@pytest.mark.parametrize("test_index, fault", [(0, "unaligned"), (0, "strided"), (1, "unaligned"), (1, "strided"),
                                               (1, "big_endian")])
def test_the_hostile_layout_tests_fail_where_the_answer_depends_on_the_layout(test_index, fault):
    test = make_hostile_tests({"toy": Kernel(FAULTS[fault])})[test_index]
    with pytest.raises(AssertionError) as raised:
        test("toy")
    assert repr(fault) in str(raised.value), raised.value


def broken(X):
    raise ValueError("a fault of the test's own")


class Imputer(ex.CatImputer):
    """A class of the test's own whose construction is the library's."""


# Calls whose error is raised by the test's own code: the library never ran.
THE_TESTS_OWN = {
    "not callable": seeded(Kernel(layout_dependent)),
    "an index of the test's": lambda X: pk.numpy_isin(X[:, 5], ["?"]),
    "wrong arguments to the test's function": Kernel(lambda X, y: X).call,
    "a raise of the test's": Kernel(broken).call,
    "a name the test lacks": lambda X: pk.numpy_isin(X, undefined_name),  # noqa: F821
    "wrong arguments to the test's class": lambda X: Raises(X),
}
# Calls whose error is the library's (or a library it calls), or an error of
# the test's code that the library called back.
THE_LIBRARYS = {
    "the library refuses the argument": lambda X: pk.numpy_isin(X, 5),
    "a hostile element the library compares": lambda X: pk.numpy_isin(object_column([Raises()]), ["?"]),
    "pandas refuses the columns": lambda X: pd.DataFrame(X, columns=["a"]),
    "NumPy refuses the shapes": lambda X: np.stack([X, X[:1]]),
    "the library's constructor refuses the arguments": lambda X: Imputer(X, 1, 2, 3, 4, 5),
}


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("name", sorted(THE_TESTS_OWN))
def test_an_error_of_the_tests_own_code_fails_the_case(name, tell):
    with pytest.raises(AssertionError, match="the test's own code raised"):
        tell(THE_TESTS_OWN[name], MATRIX.copy())


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("name", sorted(THE_LIBRARYS))
def test_an_error_of_the_library_is_an_outcome(name, tell):
    result = tell(THE_LIBRARYS[name], MATRIX.copy())
    assert result[0][0] == "raised" if tell is answer else result[0] == "raised", result


def test_a_layout_test_of_a_call_that_fails_in_the_test_fails():
    test = make_layout_test({"not callable": object()}, {"matrix": MATRIX})
    with pytest.raises(AssertionError, match="the test's own code raised TypeError"):
        test("not callable", "matrix", "strided")


def sanitized():
    """Whether AddressSanitizer's runtime is loaded in this process."""
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


@pytest.mark.skipif(sanitized() or "debug" in os.environ.get("PYTHONMALLOC", ""),
                    reason="the sanitizer reports the read of freed memory itself, and the debug allocator's"
                           " overwritten memory ends the process")
def test_the_storm_fails_a_kernel_that_reads_a_freed_entry(layer_probe):
    kernel = Kernel(layer_probe.read_entry_after_allocating)
    assert told(kernel.call, storm_column("texts")) == ("ok", "v0")
    with pytest.raises(AssertionError, match=ANSWERED_OTHERWISE):
        assert_answers_under_storm(kernel, lambda: storm_column("texts"), "zz")


@pytest.mark.parametrize("tell", [told, told_while_handling])
@pytest.mark.parametrize("kind", ["list", "dict", "1-tuple", "2-tuple", "3-tuple"])
def test_the_storm_strikes_at_a_kernels_first_allocation_every_time(layer_probe, kind, tell):
    for trial in range(5):
        column = storm_column("texts")
        with finalizer_storm(column, "zz") as storm:
            assert tell(storm.armed(layer_probe.allocate_first), kind, column)[0] == "ok"
        # The kernel's one allocation is the one collection inside it.
        assert storm.inside == 1, (trial, storm.inside, storm.strikes)



# A kernel that makes a list and then raises: sorted() copies its argument
# into a new list before its comparison of a text with 1 fails.
SORTS_WITH_ONE = Kernel(lambda X: sorted([X[0], 1]))


def test_a_kernel_that_allocates_then_raises_is_struck_inside():
    column = lambda: storm_column("mixed")  # noqa: E731
    assert told(SORTS_WITH_ONE.call, column())[:2] == ("raised", TypeError)
    assert_answers_under_storm(SORTS_WITH_ONE, column, STORM_COLUMNS["mixed"][1])
    with pytest.raises(AssertionError, match="struck inside the calls"):
        assert_answers_under_storm(SORTS_WITH_ONE, column, STORM_COLUMNS["mixed"][1], untracked=True)


@pytest.mark.parametrize("tell", [told, told_while_handling])
@pytest.mark.parametrize("kind, made", [("list", 1), ("dict", 1), ("1-tuple", 1), ("refused", 0)])
def test_the_frame_free_count_counts_what_a_library_call_makes(layer_probe, kind, made, tell):
    kernel = Kernel(layer_probe.allocate_first, arguments=lambda X: (kind, X))
    if kind == "refused":
        # A library call that refuses its argument at once: what its error
        # makes is not counted as the call's.
        kernel = Kernel(len, arguments=lambda X: (5,))
    assert tracked_objects_made(kernel, lambda: storm_column("texts"), "zz", tell) == made


def test_an_untracked_listing_of_a_kernel_that_allocates_fails(layer_probe):
    kernel = Kernel(layer_probe.allocate_first, arguments=lambda X: ("list", X))
    with pytest.raises(AssertionError, match="struck inside the calls"):
        assert_answers_under_storm(kernel, lambda: storm_column("texts"), "zz", untracked=True)


# A library kernel that refuses every column it is handed (its references
# are no container), and one that answers on every column.
REFUSES_ALL = Kernel(pk.numpy_isin, arguments=lambda X: (X, 5))
ANSWERS_ALL = Kernel(pk.numpy_isin, arguments=lambda X: (X, ["?"]))


def test_the_guard_fails_a_kernel_that_refuses_every_column():
    guard = make_hostile_tests({"toy": REFUSES_ALL})[5]
    with pytest.raises(AssertionError, match="refuses every column the table tries it on"):
        guard("toy")
    make_hostile_tests({"toy": ANSWERS_ALL})[5]("toy")


@pytest.mark.parametrize("test_index, arguments, message", [
    (0, ("toy",), "refuses every column of odd elements"),
    (1, ("toy",), "refuses every column of typed columns"),
    (4, ("toy", "texts"), "refuses every column of texts"),
])
def test_a_case_whose_every_column_is_refused_fails(test_index, arguments, message):
    with pytest.raises(AssertionError, match=message):
        make_hostile_tests({"toy": REFUSES_ALL})[test_index](*arguments)


@pytest.mark.parametrize("test_index, arguments, kind", [
    (0, ("toy",), "odd elements"), (1, ("toy",), "typed columns"), (4, ("toy", "texts"), "texts"),
    (5, ("toy",), "texts")])
def test_a_refusal_listed_where_the_kernel_answers_fails(test_index, arguments, kind):
    tests = make_hostile_tests({"toy": ANSWERS_ALL}, refuses={("toy", kind): "a listing that is not true"})
    with pytest.raises(AssertionError, match="listed as refusing %s, yet answers" % kind):
        tests[test_index](*arguments)
    # Listed where it does refuse, the refusal passes.
    make_hostile_tests({"toy": REFUSES_ALL}, untracked={"toy": "refuses its references at once"},
                       refuses={("toy", "texts"): "its references are no container"})[4]("toy", "texts")


def test_a_failing_case_prints_its_example_even_when_an_element_cannot_be_printed():
    # Answers otherwise, in a layout that is not contiguous, on a column
    # holding an element whose repr raises: the example must still be shown.
    toy = Kernel(lambda X: X.size + (not X.flags.c_contiguous and any(type(x) is Raises for x in X)))
    with pytest.raises(AssertionError) as raised:
        make_hostile_tests({"toy": toy})[0]("toy")
    notes = "\n".join(getattr(raised.value, "__notes__", []))
    assert "items=[" in notes and "Raises()" in notes, notes
