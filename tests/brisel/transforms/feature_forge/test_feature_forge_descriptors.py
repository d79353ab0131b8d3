import copy
import math
import pickle
import random

import numpy as np
import pytest

import ff_space_reference as ref
from quarn_libs.brisel.transforms.feature_forge import (
    AbstractCandidatesSpaceDescriptor, CandidatesSpaceDescriptor, SingletonCandidateSpaceDescriptor)


def space(*dims):
    d = CandidatesSpaceDescriptor()
    for ids in dims:
        d.add_dimension_spec(ids)
    return d


WORKED = ([0, 1, 2], [1, 2, 3], [0, 3])


def test_worked_example_maps_and_order():
    d = space(*WORKED)
    tree = d.get_tree_desc()
    assert tree == {
        (0,): (3, 3, [[0, 1, 2]], (3,)),
        (0, 0): (1, 3, [[0, 1, 2], [3]], (3, 1)),
        (0, 0, 2): (1, 2, [[0, 1, 2], [3], [0]], (2, 1, 1)),
        (0, 1): (2, 4, [[0, 1, 2], [1, 2]], (2, 2)),
        (0, 1, 0): (1, 4, [[0, 1, 2], [1, 2], [3]], (2, 2, 1)),
        (0, 1, 2): (1, 2, [[0, 1, 2], [1, 2], [0]], (1, 2, 1)),
    }
    assert d.compute_cumul_left_tree_size(tree) == {
        (): (0, 8), (0,): (0, 8), (0, 0): (0, 2), (0, 0, 2): (0, 2), (0, 1): (2, 6), (0, 1, 0): (2, 4),
        (0, 1, 2): (6, 2)}
    expected = [(1, 3, 0), (2, 3, 0), (0, 1, 3), (0, 2, 3), (2, 1, 3), (1, 2, 3), (2, 1, 0), (1, 2, 0)]
    assert d.get_size() == d._get_size() == 8
    assert [d.get_candidate(i) for i in range(8)] == expected
    assert d._get_node_id(d.compute_cumul_left_tree_size(tree), (), 4) == (0, 1, 0)


@pytest.mark.parametrize("dims, size, candidates", [
    (([2, 0, 1],), 3, [0, 1, 2]),
    (([0, 1, 2], [0, 1, 2]), 6, [(1, 0), (0, 1), (0, 2), (2, 0), (2, 1), (1, 2)]),
    (([0, 1], [1, 2]), 3, [(0, 2), (1, 2), (0, 1)]),
    (([0, 1, 2],) * 3, 6, [(2, 1, 0), (2, 0, 1), (1, 0, 2), (1, 2, 0), (0, 2, 1), (0, 1, 2)]),
    (([5], [5]), 0, []),
    ((), 0, []),
    (([], [1, 2]), 0, []),
    (([1, 2], []), 0, []),
])
def test_small_spaces(dims, size, candidates):
    d = space(*dims)
    assert d.get_size() == size
    assert [d.get_candidate(i) for i in range(size)] == candidates
    for outside in (-1, size):
        with pytest.raises(KeyError):
            d.get_candidate(outside)


def test_tree_of_one_dimension_and_of_an_empty_first_one():
    assert space([2, 0, 1]).get_tree_desc() == {(0,): (3, 3, [[0, 1, 2]], (3,))}
    assert space([], [1]).get_tree_desc() == {(0,): (0, 0, [[]], (0,))}


def random_dims(rng):
    n = rng.randint(1, 4)
    pool = list(range(rng.randint(1, 7)))
    return tuple(sorted(rng.sample(pool, rng.randint(0, len(pool)))) for _ in range(n))


@pytest.mark.parametrize("seed", range(60))
def test_cross_check_with_plain_enumeration(seed):
    rng = random.Random(seed)
    dims = random_dims(rng)
    d = space(*dims)
    plain = ref.distinct_tuples(dict(enumerate(dims)))
    size = d.get_size()
    assert size == len(plain)
    got = [d.get_candidate(i) for i in range(size)]
    as_tuples = [g if isinstance(g, tuple) else (g,) for g in got]
    assert sorted(as_tuples) == plain
    # The order is the one of the tree walk, as the maps and the reference give it.
    assert got == [ref.candidate(dict(enumerate(dims)), i) for i in range(size)]
    tree = d.get_tree_desc()
    if dims[0]:
        assert tree == ref.tree(dict(enumerate(dims)))
        cumul = d.compute_cumul_left_tree_size(tree)
        assert got == [d._get_candidate(cumul, tree, i) for i in range(size)]


@pytest.mark.parametrize("dims", [
    (["b", "a", "c"], ["c", "d"]),                      # ids that are not integers
    ([np.int64(0), np.int64(1)], [np.int64(1)]),        # NumPy integers
    (np.array([0, 1, 2]), np.array([2, 3])),            # arrays as collections
    ([0, 2**70], [2**70, 5]),                           # integers beyond 64 bits
])
def test_other_ids_agree_with_the_reference(dims):
    d = space(*dims)
    as_dict = dict(enumerate(dims))
    assert d.get_size() == len(ref.distinct_tuples(as_dict))
    assert [d.get_candidate(i) for i in range(d.get_size())] == \
        [ref.candidate(as_dict, i) for i in range(d.get_size())]


def test_counts_beyond_64_bits_are_exact():
    m = 100_000
    ids = list(range(m))
    d = space(ids, ids, ids, ids)
    size = d.get_size()
    assert size == m * (m - 1) * (m - 2) * (m - 3) > 2**64
    for index in (0, 2**64 + 12345, size - 1):
        assert d.get_candidate(index) == ref.candidate({k: ids for k in range(4)}, index)
    with pytest.raises(KeyError):
        d.get_candidate(size)
    with pytest.raises(KeyError):
        d.get_candidate(2**200)


def test_counts_beyond_128_bits_are_exact():
    ids = list(range(3300))
    d = space(*([ids] * 11))
    assert d.get_size() == math.perm(3300, 11) > 2**128
    assert d.get_candidate(0) == tuple(range(10, -1, -1))


def test_index_types():
    d = space([0, 1, 2], [0, 1, 2])
    assert d.get_candidate(np.int64(1)) == d.get_candidate(True) == (0, 1)
    with pytest.raises(TypeError):
        d.get_candidate(1.0)
    with pytest.raises(KeyError):
        d.get_candidate(1e9)
    with pytest.raises(TypeError):
        d.get_candidate("1")


def first_child_error(key):
    """What the interpreter raises on the step from a key to its first child,
    key + (0,), after reading the key's length."""
    try:
        len(key)
        key + (0,)
    except TypeError as e:
        return str(e)
    raise AssertionError("no TypeError")


@pytest.mark.parametrize("key", [[], [0], "a", {}, {"k": 1}, frozenset()])
@pytest.mark.parametrize("walk", ["_get_node_id", "_compute_cumul_left_tree_size"])
def test_node_ids_that_are_not_tuples_fail_as_the_interpreter(walk, key):
    d = space(*WORKED)
    tree = d.get_tree_desc()
    if walk == "_get_node_id":
        call = lambda: d._get_node_id(d.compute_cumul_left_tree_size(tree), key, 0)  # noqa: E731
    else:
        call = lambda: d._compute_cumul_left_tree_size(tree, key, {}, 0)  # noqa: E731
    with pytest.raises(TypeError) as raised:
        call()
    assert type(raised.value) is TypeError and str(raised.value) == first_child_error(key)


def test_dimensions_are_stored_as_given_and_changes_are_seen():
    first, second = [0, 1, 2], [0, 1, 2]
    d = CandidatesSpaceDescriptor()
    d.add_dimension_spec(matching_colids=first)
    assert d.get_size() == 3
    d.add_dimension_spec(second)
    assert list(d.matching_colids_by_arg) == [0, 1]
    assert d.matching_colids_by_arg[0] is first and d.matching_colids_by_arg[1] is second
    assert d.get_size() == 6 and d.get_candidate(0) == (1, 0)
    second.append(3)                                   # grown in place
    assert d.get_size() == 9
    d.matching_colids_by_arg[1] = [7]                  # rebound
    assert d.get_size() == 3 and d.get_candidate(2) == (2, 7)
    d.matching_colids_by_arg = {0: [4, 5]}             # replaced
    assert d.get_size() == 2 and d.get_candidate(1) == 5
    d.matching_colids_by_arg[1] = None                 # a dimension without ids
    assert d.get_size() == 0
    with pytest.raises(KeyError):
        d.get_candidate(0)


def test_empty_descriptor_and_none_first_dimension():
    d = CandidatesSpaceDescriptor()
    assert d.get_size() == 0 and d.matching_colids_by_arg == {}
    with pytest.raises(KeyError):
        d.get_candidate(0)
    d.add_dimension_spec(None)
    with pytest.raises(TypeError):
        d.get_size()


def test_pickle_and_copy_after_queries():
    d = space([0, 1, 2], [1, 2, 3])
    assert d.get_size() == 7
    for clone in (pickle.loads(pickle.dumps(d)), copy.deepcopy(d), copy.copy(d)):
        assert vars(clone) == vars(d)
        assert [clone.get_candidate(i) for i in range(7)] == [d.get_candidate(i) for i in range(7)]
    del d  # the native space goes with its descriptor


def test_singleton_descriptor():
    candidate = (0, 1, 2)
    s = SingletonCandidateSpaceDescriptor(candidate=candidate)
    assert s.get_size() == 1
    assert s.get_candidate(0) is candidate and s.get_candidate(0.0) is candidate and s.get_candidate(False)
    for bad in (1, -1):
        with pytest.raises(IndexError) as err:
            s.get_candidate(bad)
        assert err.value.args == ()
    assert isinstance(s, AbstractCandidatesSpaceDescriptor)
    assert isinstance(CandidatesSpaceDescriptor(), AbstractCandidatesSpaceDescriptor)


def test_abstract_descriptor():
    with pytest.raises(TypeError):
        AbstractCandidatesSpaceDescriptor()

    class Half(AbstractCandidatesSpaceDescriptor):
        def get_size(self):
            return AbstractCandidatesSpaceDescriptor.get_size(self)

    with pytest.raises(TypeError):
        Half()

    class Whole(Half):
        def get_candidate(self, index):
            return AbstractCandidatesSpaceDescriptor.get_candidate(self, index)

    assert Whole().get_size() is None and Whole().get_candidate(0) is None


def test_wrong_argument_counts():
    with pytest.raises(TypeError):
        CandidatesSpaceDescriptor().add_dimension_spec()
    with pytest.raises(TypeError):
        CandidatesSpaceDescriptor(1)
    with pytest.raises(TypeError):
        SingletonCandidateSpaceDescriptor()


def typed(candidate):
    return [(type(v), v) for v in (candidate if isinstance(candidate, tuple) else (candidate,))]


def answers(d):
    """get_size and every candidate, with the types of the ids, or the error."""
    try:
        size = d.get_size()
        return size, [typed(d.get_candidate(i)) for i in range(size)]
    except Exception as e:  # noqa: BLE001 - the kind of failure is the answer
        return type(e)


def tree_answers(d):
    try:
        if not d.matching_colids_by_arg or len(d.matching_colids_by_arg[0]) == 0:
            return 0, []
        tree = d.get_tree_desc()
        cumul = d.compute_cumul_left_tree_size(tree)
        size = cumul[()][1]
        return size, [typed(d._get_candidate(cumul, tree, i)) for i in range(size)]
    except Exception as e:  # noqa: BLE001
        return type(e)


def resize(a, n):
    a.resize(n, refcheck=False)
    a[n - 1] = 40


def other_base_entry(dims):
    dims[0].base[3] = 77


CHANGES = {
    # name: (dimensions, change in place)
    "array entry": (lambda: [np.array([0, 1, 2, 3]), np.array([2, 3, 4])], lambda d: d[0].__setitem__(1, 9)),
    "array entries permuted": (lambda: [np.arange(5), np.arange(3)], lambda d: d[0].__setitem__(
        slice(None), np.array([4, 3, 2, 1, 0]))),
    "array read as another integer type": (lambda: [np.array([0, 1, 2]), np.array([1, 2])],
                                           lambda d: [setattr(a, "dtype", np.uint64) for a in d]),
    "array read in the other byte order": (lambda: [np.array([0, 1, 2], dtype=">i8")] * 2,
                                           lambda d: setattr(d[0], "dtype", d[0].dtype.newbyteorder())),
    "array read as floats": (lambda: [np.array([0, 1, 2]), [1]], lambda d: setattr(d[0], "dtype", np.float64)),
    "array grown": (lambda: [np.arange(6)] * 2, lambda d: resize(d[0], 8)),
    "array made two-dimensional": (lambda: [np.arange(6), [1, 2]], lambda d: setattr(d[0], "shape", (2, 3))),
    "base of a strided view": (lambda: [np.arange(10)[::3], np.array([3, 6])], other_base_entry),
    "set with one id swapped": (lambda: [{0, 1, 2}, [1]], lambda d: (d[0].discard(0), d[0].add(3))),
    "set popped and refilled": (lambda: [set(range(40)), set(range(20, 60))],
                                lambda d: (d[1].pop(), d[1].add(99))),
    "set rebuilt with the same ids": (lambda: [set(range(40)), [5]],
                                      lambda d: (d[0].clear(), d[0].update(range(39, -1, -1)))),
    "set shared by two positions": (lambda: [set(range(8))] * 2, lambda d: (d[0].discard(7), d[0].add(-1))),
    "set grown and shrunk back": (lambda: [set(range(6)), [2]],
                                  lambda d: (d[0].update(range(100, 200)), d[0].difference_update(range(100, 200)),
                                             d[0].discard(5), d[0].add(50))),
}


@pytest.mark.parametrize("name", sorted(CHANGES))
def test_arrays_and_sets_changed_in_place_are_seen(name):
    """A space built from arrays or sets answers for them as they are now,
    ids of the arrays' own scalar types included."""
    make, change = CHANGES[name]
    dims = make()
    d = space(*dims)
    assert answers(d) == tree_answers(d)
    change(dims)
    assert answers(d) == tree_answers(d)
    assert answers(d) == tree_answers(d)


@pytest.mark.parametrize("dims", [
    (np.array([0, 1, 2]), np.array([2, 3])),
    (np.array([0, 1, 2], dtype=np.uint8), np.array([2, 200], dtype=np.uint8)),
    (np.array([5, 1, 2], dtype=">i2"), np.array([2, 1], dtype="<i2")),
    (np.array([0, 1, 2], dtype=np.int64), np.array([1, 2], dtype=np.int32)),    # two scalar types
    (np.array([0, 1, 2], dtype=np.longlong), np.array([1, 2], dtype=np.int64)),
    (np.array([0, 1, 2]), [1, 2]),                                              # an array and a list
    ([2, 1], np.array([0, 1, 2])),
    (np.array([0, 1, 2]), np.array([], dtype=float)),
    (np.array([1, 2**63 + 5], dtype=np.uint64), np.array([1, 0], dtype=np.uint64)),
    (np.arange(12)[::-3], np.arange(12)[::4]),
    (frozenset({1, 2, 5}), {2, 5}),
    (np.array([3, 1, 2]),),
])
def test_array_ids_keep_their_types(dims):
    d = space(*dims)
    assert answers(d) == tree_answers(d)


INTEGER_DTYPES = [np.dtype(order + code) for code in ("i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8")
                  for order in ("<", ">")]


@pytest.mark.parametrize("dtype", INTEGER_DTYPES, ids=str)
def test_array_ids_of_every_integer_type_read_as_their_values(dtype):
    """Ids held in an integer array, the type's extremes and -1 included, give
    the same candidates as the same ids in a list."""
    info = np.iinfo(dtype)
    ids = sorted({int(info.min), int(info.max), 0, 3} | ({-1} if info.min < 0 else set()))
    held = np.array(ids[::-1], dtype=dtype)
    for dims, listed in (((held,), (ids,)), ((held, held), (ids, ids))):
        d, plain = space(*dims), space(*listed)
        assert d.get_size() == plain.get_size()
        got = [d.get_candidate(i) for i in range(d.get_size())]
        want = [plain.get_candidate(i) for i in range(plain.get_size())]
        as_ints = [tuple(map(int, c)) if isinstance(c, tuple) else int(c) for c in got]
        assert as_ints == want
