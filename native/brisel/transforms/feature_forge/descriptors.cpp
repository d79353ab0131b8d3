// AbstractCandidatesSpaceDescriptor, SingletonCandidateSpaceDescriptor and
// CandidatesSpaceDescriptor. The tree map and the cumulative map are built
// here as the Python structures the descriptor shows; get_size and
// get_candidate answer from the native space (descriptor_space.cpp) and fall
// back to these maps only where that space cannot serve.
#include "brisel/transforms/feature_forge/descriptors.hpp"
#include "common/interrupt.hpp"
#include "kernels/candidate_space.hpp"

namespace ql::feature_forge {

namespace {

// Dimensions live in a dict keyed 0, 1, 2… in the order add_dimension_spec added them; the tree
// builder reads them with get, so the first missing key ends its recursion.
py::object dims_of(const py::object& self) { return self.attr("matching_colids_by_arg"); }

// Runs a C-API binary operation and owns the new reference it returns; a null result means the
// interpreter's exception is already set and is rethrown unchanged.
py::object number_op(PyObject* (*op)(PyObject*, PyObject*), const py::handle& a, const py::handle& b) {
  PyObject* r = op(a.ptr(), b.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// The key followed by i: key + (i,). A key that is not a plain tuple is added
// as the interpreter adds it, so a list or a text refuses with its own
// TypeError and a tuple subclass answers through its own __add__.
py::object key_plus(const py::handle& key, size_t i) {
  if (!PyTuple_CheckExact(key.ptr())) return number_op(PyNumber_Add, key, py::make_tuple(i));
  py::tuple k = py::reinterpret_borrow<py::tuple>(key);
  // Copies the items and appends i as a Python int, so (0,) with i=3 gives (0, 3).
  py::tuple out(k.size() + 1);
  for (size_t j = 0; j < k.size(); ++j) out[j] = k[j];
  out[k.size()] = py::int_(i);
  return out;
}

// Sorts a copy with the interpreter's own ordering, so the caller's set or list is left as it was
// and ids that cannot be ordered raise TypeError.
py::list sorted_list(const py::handle& items) {
  py::list l = list_copy(items);
  if (PyList_Sort(l.ptr()) < 0) throw py::error_already_set();
  return l;
}

// Number of children a node of key length L may have: 2^L.
size_t child_count(size_t key_length) {
  // Refuses key lengths at which the shift would reach the top bit of size_t, e.g. 63 or more on a
  // 64-bit build.
  if (key_length >= 8 * sizeof(size_t) - 1) raise(PyExc_OverflowError, "too many argument positions");
  return size_t{1} << key_length;
}

py::object new_set(const py::handle& items) {
  PyObject* r = PySet_New(items.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

bool contains(const py::handle& container, const py::handle& item) {
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

}  // namespace

// Starts with no dimensions, so get_size answers 0 until add_dimension_spec is called.
void CandidatesSpaceDescriptor::init(py::object self) { self.attr("matching_colids_by_arg") = py::dict(); }

py::object CandidatesSpaceDescriptor::get_size(py::object self) {
  py::object dims = dims_of(self);
  // An empty later dimension is not caught here; in the tree maps its regions all have size 0, so
  // no leaf exists below it and the total comes out 0.
  if (py::len(dims) == 0 || py::len(dims[py::int_(0)]) == 0) return py::int_(0);
  py::object size;
  if (native_size(self, size)) return size;
  return _get_size(self);
}

py::object CandidatesSpaceDescriptor::_get_size(py::object self) {
  py::object tree = get_tree_desc(self);
  py::object cumul = compute_cumul_left_tree_size(self, tree);
  return cumul[py::tuple()][py::int_(1)];
}

void CandidatesSpaceDescriptor::add_dimension_spec(py::object self, py::object matching_colids) {
  py::object dims = dims_of(self);
  // The new key is the current count, so keys stay 0..n-1 in call order as long as only this
  // method adds them.
  dims[py::int_(py::len(dims))] = matching_colids;
}

py::object CandidatesSpaceDescriptor::get_tree_desc(py::object self) {
  return _build_tree_desc(self, py::int_(0), py::list(), py::dict(), py::none());
}

// Each node maps to (ids in its own region, product of the counts along its path, one sorted id
// list per argument so far, tuple of per-argument counts). The node for argument k is keyed by its
// parent's key plus its pattern number, so its key has length k+1; the root (0,) holds argument
// 0's whole dimension.
py::object CandidatesSpaceDescriptor::_build_tree_desc(py::object self, py::object arg_index,
                                                       py::object colids_on_path, py::object current_tree,
                                                       py::object current_node_id) {
  py::object dims = dims_of(self);
  py::object D = dims.attr("get")(arg_index);
  if (D.is_none()) return current_tree;
  const long k = arg_index.cast<long>();
  if (k == 0) {
    py::object size = py::int_(py::len(D));
    py::list path;
    path.append(sorted_list(D));
    py::tuple root = py::make_tuple(0);
    current_tree[root] = py::make_tuple(size, size, path, py::make_tuple(size));
    return _build_tree_desc(self, py::int_(1), path, current_tree, root);
  }
  py::tuple parent = current_tree[current_node_id];
  py::object parent_seq = parent[3];
  // Each pattern decides, for every earlier argument j, whether this node's region lies inside
  // piece j or outside it; kernels::membership_flag gives that decision.
  const size_t patterns = child_count(static_cast<size_t>(k));
  // The tree maps have up to 2^k children per node of depth k, each made of
  // set operations: a Ctrl-C is looked for at every one.
  StopPoll poll;
  for (size_t combi = 0; combi < patterns; ++combi) {
    poll();
    py::object subset = new_set(D);
    py::list sizes;
    py::object current_size = py::int_(1);
    for (long j = 0; j < k; ++j) {
      const int flag = kernels::membership_flag(combi, static_cast<size_t>(k), static_cast<size_t>(j));
      // A region inside piece j takes one id that argument j could otherwise have used, so j's
      // count drops by one.
      py::object s_j = py::object(parent_seq[py::int_(j)]) - py::int_(flag);
      current_size = current_size * s_j;
      sizes.append(s_j);
      py::object piece_j = new_set(colids_on_path[py::int_(j)]);
      // The region ends up as D's ids inside every flagged piece and outside every other.
      subset = flag ? subset & piece_j : subset - piece_j;
    }
    py::object length = py::int_(py::len(subset));
    sizes.append(length);
    current_size = current_size * length;
    // Only regions with some candidate are kept and expanded. With dimensions [1,2] and [2,3]: the
    // region outside [1,2] is {3} with counts (2,1), size 2; the region inside it is {2} with
    // counts (1,1), size 1; together 3, matching the pairs (1,3), (2,3) and (1,2).
    if (truth(rich_compare(current_size, py::int_(0), Py_GT))) {
      py::object key = key_plus(current_node_id, combi);
      py::list path = list_copy(colids_on_path);
      path.append(sorted_list(subset));
      current_tree[key] = py::make_tuple(length, current_size, path, py::tuple(sizes));
      // The same dict is filled in place at every depth; the return value is not needed here.
      _build_tree_desc(self, py::int_(k + 1), path, current_tree, key);
    }
  }
  return current_tree;
}

py::object CandidatesSpaceDescriptor::compute_cumul_left_tree_size(py::object self, py::object tree) {
  return _compute_cumul_left_tree_size(self, tree, py::tuple(), py::dict(), py::int_(0));
}

// Maps every key from () down to the leaves (keys of length n) to (offset of its first candidate,
// number of candidates below it), visiting children in pattern order so offsets follow that order.
py::object CandidatesSpaceDescriptor::_compute_cumul_left_tree_size(py::object self, py::object tree_desc,
                                                                    py::object current_node_id,
                                                                    py::object current_cumul_tree,
                                                                    py::object current_cumul) {
  const size_t length = py::len(current_node_id);
  const size_t n = py::len(dims_of(self));
  // Leaves take their size from the tree's product; inner nodes take the sum of their children, so
  // only leaf products count toward the total.
  if (length == n) {
    if (contains(tree_desc, current_node_id))
      current_cumul_tree[current_node_id] =
          py::make_tuple(current_cumul, tree_desc[current_node_id][py::int_(1)]);
    return current_cumul_tree;
  }
  py::object subtree_size = py::int_(0);
  const size_t children = child_count(length);
  StopPoll poll;
  for (size_t i = 0; i < children; ++i) {
    poll();
    py::object child = key_plus(current_node_id, i);
    if (!contains(tree_desc, child)) continue;
    // Each child starts where its earlier siblings end: under offset 0 with siblings of sizes 2
    // and 1, the second child starts at 2.
    _compute_cumul_left_tree_size(self, tree_desc, child, current_cumul_tree, current_cumul + subtree_size);
    subtree_size = subtree_size + current_cumul_tree[child][py::int_(1)];
  }
  current_cumul_tree[current_node_id] = py::make_tuple(current_cumul, subtree_size);
  return current_cumul_tree;
}

py::object CandidatesSpaceDescriptor::_get_node_id(py::object self, py::object cumul_tree,
                                                   py::object current_node_id, py::object index) {
  const size_t length = py::len(current_node_id);
  // A key as long as the dimension count is a leaf, and the descent stops there.
  if (length == py::len(dims_of(self))) return current_node_id;
  const size_t children = child_count(length);
  StopPoll poll;
  for (size_t i = 0; i < children; ++i) {
    poll();
    py::object child = key_plus(current_node_id, i);
    if (!contains(cumul_tree, child)) continue;
    py::object entry = cumul_tree[child];
    py::object left = entry[py::int_(0)];
    // Picks the child whose half-open range [left, left+size) holds the index; an index outside
    // every range, such as a negative one or one at or past the size, gives None.
    if (truth(rich_compare(left, index, Py_LE)) &&
        truth(rich_compare(index, left + entry[py::int_(1)], Py_LT)))
      return _get_node_id(self, cumul_tree, child, index);
  }
  return py::none();
}

py::object CandidatesSpaceDescriptor::get_candidate(py::object self, py::object index) {
  py::object candidate;
  if (native_candidate(self, index, candidate)) return candidate;
  py::object tree = get_tree_desc(self);
  py::object cumul = compute_cumul_left_tree_size(self, tree);
  return _get_candidate(self, cumul, tree, index);
}

py::object CandidatesSpaceDescriptor::_get_candidate(py::object self, py::object cumul_tree,
                                                     py::object desc_tree, py::object index) {
  py::object node = _get_node_id(self, cumul_tree, py::tuple(), index);
  py::object left = cumul_tree[node][py::int_(0)];
  py::list path = list_copy(desc_tree[node][py::int_(2)]);
  // Reversed so the last argument is decoded first, as the least significant digit.
  path.attr("reverse")();
  // actual is the index's rank among the candidates of this leaf.
  py::object actual = index - left;
  py::list seq;
  StopPoll poll(256);
  // By position, each read checked: the polls (and the ids' comparisons) run
  // Python code, and a list's own iterator keeps a raw pointer into it.
  for (size_t p = 0; p < py::len(path); ++p) {
    // Mixed-radix decode: each argument's digit is the rank modulo the number of its piece's ids
    // not yet chosen, then divided out. With path [[1,2],[3]] reversed and actual 1: [3] gives
    // digit 0 and id 3, then [1,2] gives digit 1 and id 2, so the candidate is (2, 3).
    py::object piece = path[p];
    py::list available;
    for (py::handle id : piece) {
      poll();
      // Ids already picked for later arguments are left out, so one decode never picks the same id
      // twice.
      if (!contains(seq, id)) available.append(id);
    }
    available.attr("sort")();
    py::object width = py::int_(py::len(available));
    py::object digit = number_op(PyNumber_Remainder, actual, width);
    seq.append(available[digit]);
    actual = number_op(PyNumber_FloorDivide, actual - digit, width);
  }
  seq.attr("reverse")();
  // A one-argument space yields the bare id rather than a 1-tuple.
  if (py::len(seq) <= 1) return seq[py::int_(0)];
  return py::tuple(seq);
}

void AbstractCandidatesSpaceDescriptor::get_size(py::object /*self*/) {}

void AbstractCandidatesSpaceDescriptor::get_candidate(py::object /*self*/, py::object /*index*/) {}

void SingletonCandidateSpaceDescriptor::init(py::object self, py::object candidate) {
  self.attr("candidate") = candidate;
}

// The size is 1 whatever the stored candidate is.
py::int_ SingletonCandidateSpaceDescriptor::get_size(py::object /*self*/) { return py::int_(1); }

py::object SingletonCandidateSpaceDescriptor::get_candidate(py::object self, py::object index) {
  // Any index equal to 0 under ==, such as 0.0 or False, returns the candidate; anything else
  // raises IndexError.
  if (!truth(rich_compare(index, py::int_(0), Py_EQ))) raise(PyExc_IndexError);
  return self.attr("candidate");
}

}  // namespace ql::feature_forge
