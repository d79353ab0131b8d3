"""Code of an index or of an id collection that queries the same descriptor
again, and changes its dimensions, while a query is under way: every query
answers as the tree maps answer for the dimensions as they stand afterwards,
and none reads a native space that was rebuilt or freed under it. Each route
runs in a child under the debug allocator (and glibc's free-poisoning), so a
freed space that is read crashes that child only."""
import pytest

from hostile_inputs import survives_debug_allocator
from quarn_libs.brisel.transforms.feature_forge import CandidatesSpaceDescriptor


class Hook(list):
    """Ids whose `method` (__len__ or __iter__), once armed, runs an action once."""

    def __init__(self, ids, method):
        super().__init__(ids)
        self.method = method
        self.action = None

    def _fire(self, method):
        if method == self.method and self.action is not None:
            action, self.action = self.action, None
            action()

    def __len__(self):
        self._fire("__len__")
        return list.__len__(self)

    def __iter__(self):
        self._fire("__iter__")
        return list.__iter__(self)


def grow(d, count):
    """Queries `d` again after adding `count` wide dimensions: a space built
    meanwhile has more positions than the one of the outer query."""
    def action():
        for _ in range(count):
            d.add_dimension_spec(list(range(300, 340)))
        d.get_size()
        d.get_candidate(5)
    return action


def replace(d):
    """Queries `d` again with its dimensions replaced by one new one, then by
    three: a space built meanwhile has fewer positions, then other ids."""
    def action():
        d.matching_colids_by_arg = {0: list(range(300, 340))}
        d.get_size()
        d.get_candidate(5)
        for _ in range(2):
            d.add_dimension_spec(list(range(330, 345)))
        d.get_size()
        d.get_candidate(5)
    return action


def tree_answer(d, query, index):
    """The Python-level definition: the tree maps built afresh."""
    if query == "get_size":
        return d._get_size()
    tree = d.get_tree_desc()
    return d._get_candidate(d.compute_cumul_left_tree_size(tree), tree, index)


def ask(d, query, index):
    return d.get_size() if query == "get_size" else d.get_candidate(index)


FIRST = {
    # kind of the first dimension: (its ids, a change in place the check sees before the hook runs)
    "list": (lambda: list(range(300, 320)), lambda ids: ids.append(399)),  # fails on the first length
    "set": (lambda: set(range(300, 320)), lambda ids: (ids.discard(300), ids.add(399))),
}


def hooked(method, phase, query, first_kind="list"):
    """The route where `method` of the second dimension's ids re-enters:
    during the first build, during the check that the space still holds,
    or during a rebuild."""
    make_first, change_first = FIRST[first_kind]
    first = make_first()
    hook = Hook(range(310, 330), method)
    d = CandidatesSpaceDescriptor()
    d.add_dimension_spec(first)
    d.add_dimension_spec(hook)
    if phase != "first_build":
        assert d.get_size() == 20 * 20 - 10
    if phase == "rebuild":
        change_first(first)
    hook.action = replace(d)
    return d, hook, ask(d, query, 7)


def indexed(query):
    """The route where the index's __index__ re-enters."""
    d = CandidatesSpaceDescriptor()
    d.add_dimension_spec(list(range(300, 302)))
    assert d.get_size() == 2
    hook = Hook([], "__index__")
    hook.action = grow(d, 8)

    class Index:
        def __index__(self):
            hook._fire("__index__")
            return 7

    return d, hook, d.get_candidate(Index())


ROUTES = {
    "index": lambda query: indexed(query),
    "len_first_build": lambda query: hooked("__len__", "first_build", query),
    "iter_first_build": lambda query: hooked("__iter__", "first_build", query),
    "len_check": lambda query: hooked("__len__", "check", query),
    "iter_check": lambda query: hooked("__iter__", "check", query),
    "iter_rebuild": lambda query: hooked("__iter__", "rebuild", query),
    "iter_check_after_a_set": lambda query: hooked("__iter__", "check", query, "set"),
    "iter_rebuild_after_a_set": lambda query: hooked("__iter__", "rebuild", query, "set"),
}
QUERIES = {"index": ["get_candidate"]}


def run_route(name):
    for query in QUERIES.get(name, ["get_size", "get_candidate"]):
        d, hook, got = ROUTES[name](query)
        assert hook.action is None, "the re-entering code did not run"
        assert len(d.matching_colids_by_arg) == (9 if name == "index" else 3)
        expected = tree_answer(d, query, 7)
        assert got == expected, (name, query, got, expected)
        # A later query, native again, agrees too.
        assert ask(d, query, 7) == expected


@pytest.mark.parametrize("name", sorted(ROUTES))
def test_reentrant_query_answers_as_the_tree_maps(name, monkeypatch):
    monkeypatch.setenv("MALLOC_PERTURB_", "165")
    survived, errors = survives_debug_allocator(__file__, (
        "import test_feature_forge_descriptors_reentrant as t\n"
        "t.run_route(%r)" % name))
    assert survived, errors
