// The native space behind CandidatesSpaceDescriptor.get_size and
// get_candidate. It is built once from the descriptor's dimensions and kept
// in a table beside the descriptor (not in its attributes, so the descriptor
// pickles and copies as before); a weak reference drops it with the
// descriptor. A query first checks that the dimensions are the ones it was
// built from (the same dictionary, the same collection objects under keys
// 0..n-1 holding the same ids) and rebuilds otherwise, so a collection
// changed in place is seen as the tree maps would see it. For lists, exact
// sets and integer arrays the check runs none of their code and costs about
// one read of what they hold (descriptor_snapshot.hpp).
//
// The check and the build run the collections' own code (__len__,
// __iter__), which may call the same descriptor again. So a space never
// changes once built: a rebuild makes a new one, installed in the table only
// if the entry is still the one the call started from, and every call holds
// the space it reads (shared ownership) until it is done. A call that comes
// in while another one on the same descriptor is under way answers from the
// tree maps, and so does the call it came into: its dimensions may have
// changed under it, and the maps read them as they are at the end.
#include "brisel/transforms/feature_forge/descriptor_snapshot.hpp"
#include "brisel/transforms/feature_forge/descriptors.hpp"
#include "common/interpreter_compat.hpp"
#include "kernels/candidate_space.hpp"
#include "kernels/seeded_hash.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ql::feature_forge {

namespace {

using kernels::u128;

// Built once, then only read.
struct NativeSpace {
  py::object dims_dict;               // held, so identities cannot be reused
  std::vector<py::object> collections;
  std::vector<Py_ssize_t> lengths;
  // Per position, the ids it held; empty for a collection that repeats an
  // earlier position's object (that position's snapshot serves both).
  std::vector<std::unique_ptr<Snapshot>> snapshots;
  std::vector<py::object> keys;       // 0..n-1 as Python ints
  bool usable = false;                // false: ids or counts out of the native reach
  bool empty = false;                 // a missing or None dimension: nothing to count
  std::vector<py::object> id_of_rank;
  kernels::CandidateSpace space;
  py::object size;                    // the count as a Python int
};

using SpaceRef = std::shared_ptr<const NativeSpace>;

// Never destroyed: entries hold Python objects, which must not be released
// after the interpreter has gone.
std::unordered_map<PyObject*, SpaceRef, kernels::SeededHasher>& table() {
  static auto* spaces = new std::unordered_map<PyObject*, SpaceRef, kernels::SeededHasher>();
  return *spaces;
}

// The descriptors a native query is under way on, each with whether another
// query came into it meanwhile.
std::unordered_map<PyObject*, bool, kernels::SeededHasher>& in_use() {
  static auto* calls = new std::unordered_map<PyObject*, bool, kernels::SeededHasher>();
  return *calls;
}

// Marks a native query on a descriptor for its whole length. `first()` is
// false for a query that came into another one on the same descriptor (from
// the code of an index or a collection, or from another thread while that
// code ran); it answers from the tree maps and tells the query it came into,
// whose `interrupted()` then holds.
class Query {
 public:
  explicit Query(PyObject* key) : key_(key) {
    auto [at, fresh] = in_use().try_emplace(key, false);
    if (!fresh) at->second = true;
    first_ = fresh;
  }
  ~Query() {
    if (first_) in_use().erase(key_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool first() const { return first_; }
  bool interrupted() const { return in_use().at(key_); }

 private:
  PyObject* key_;
  bool first_ = false;
};

py::object to_pyint(u128 v) {
  const unsigned long long low = static_cast<unsigned long long>(v);
  const unsigned long long high = static_cast<unsigned long long>(v >> 64);
  py::object result = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(low));
  if (high == 0) return result;
  py::object upper = py::reinterpret_steal<py::object>(PyLong_FromUnsignedLongLong(high));
  return upper.attr("__lshift__")(64) | result;
}

// The dimensions as they stand, when they are a dict of sized collections.
// `held` keeps the collections alive while their own code (__len__,
// __iter__) runs and may change the dictionary.
bool read_dims(const py::object& self, py::object& dict, std::vector<PyObject*>& items,
               std::vector<py::object>& held) {
  dict = self.attr("matching_colids_by_arg");
  if (!PyDict_CheckExact(dict.ptr())) return false;
  const Py_ssize_t n = PyDict_Size(dict.ptr());
  items.assign(static_cast<size_t>(n), nullptr);
  held.assign(static_cast<size_t>(n), py::object());
  for (Py_ssize_t k = 0; k < n; ++k) {
    py::object key = py::int_(k);
    PyObject* item = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!item && PyErr_Occurred()) throw py::error_already_set();
    items[static_cast<size_t>(k)] = item;  // may be null (no such key)
    if (item) held[static_cast<size_t>(k)] = py::reinterpret_borrow<py::object>(item);
  }
  return true;
}

bool unchanged(const NativeSpace& s, const py::object& dict, const std::vector<PyObject*>& items) {
  if (!s.dims_dict.is(dict) || items.size() != s.collections.size()) return false;
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k] != s.collections[k].ptr()) return false;
    if (items[k] && items[k] != Py_None) {
      const Py_ssize_t len = PyObject_Size(items[k]);
      if (len < 0) throw py::error_already_set();
      if (len != s.lengths[k]) return false;
    }
  }
  // A space that counts from its ids must still see the same ids; an empty
  // or unusable one answers from the dimensions' shape alone.
  if (s.usable && !s.empty)
    for (size_t k = 0; k < items.size(); ++k)
      if (s.snapshots[k] && !s.snapshots[k]->same_items(items[k])) return false;
  return true;
}

// One id as read: its value, and the object itself unless it came from an
// array (whose scalars are made for the distinct values only).
struct ReadId {
  long long value;
  py::object object;
};

// Reads an integer array's entries into `values` (and `all`) from the copy
// the snapshot keeps; false when the ids are out of reach.
bool read_array(const IntArray& a, Snapshot& snap, std::vector<long long>& values, std::vector<ReadId>& all) {
  snap.take_entries(a);
  for (size_t i = 0; i < a.n; ++i) {
    long long v = 0;
    if (!snap.entry_value(a, i, v)) return false;
    values.push_back(v);
    all.push_back({v, py::object()});
  }
  return true;
}

// Ranks of the ids when they are all of one type, so that which object
// stands for a value (the tree maps keep one out of several dimensions by
// the sizes of their sets) cannot show: exact ints within 64 bits from any
// collections, or the scalars of one NumPy integer type from integer arrays.
bool rank_ids(NativeSpace& s, std::vector<std::vector<std::int32_t>>& dims) {
  // The ids are held: a collection may hand out new objects at each
  // iteration (a range does), which nothing else keeps alive.
  std::vector<ReadId> all;
  std::vector<std::vector<long long>> values(s.collections.size());
  py::object scalar_type;  // of the arrays' ids, when they come from arrays
  bool plain_ints = false;
  s.snapshots.clear();
  for (size_t k = 0; k < s.collections.size(); ++k) {
    size_t first = k;
    for (size_t j = 0; j < k && first == k; ++j)
      if (s.collections[j].is(s.collections[k])) first = j;
    const bool repeated = first != k;
    s.snapshots.push_back(repeated ? nullptr : std::make_unique<Snapshot>());
    IntArray a;
    if (int_array(s.collections[k].ptr(), a)) {
      if (a.n > 0) {
        py::object type = py::handle(a.dtype).attr("type");
        if (plain_ints || (scalar_type && !scalar_type.is(type))) return false;
        scalar_type = type;
      }
      // Read once, so both positions see the very entries of the snapshot.
      if (repeated) {
        values[k] = values[first];
      } else if (!read_array(a, *s.snapshots.back(), values[k], all)) {
        return false;
      }
      continue;
    }
    Snapshot* snap = repeated ? nullptr : s.snapshots.back().get();
    const auto take = [&](PyObject* id) {
      if (snap) snap->add(id);
      if (!PyLong_CheckExact(id) || scalar_type) return false;
      plain_ints = true;
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(id, &overflow);
      if (overflow) return false;
      if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
      values[k].push_back(v);
      all.push_back({v, py::reinterpret_borrow<py::object>(id)});
      return true;
    };
    PyObject* collection = s.collections[k].ptr();
    if (snap && PySet_CheckExact(collection)) {
      // Read slot by slot (no code runs meanwhile), so each id's slot is known.
      if (!snap->take_set_table(collection)) return false;
      Py_ssize_t pos = 0;
      PyObject* id = nullptr;
      Py_hash_t hash = 0;
      while (compat::set_next_entry(collection, &pos, &id, &hash)) {
        snap->add_slot(pos - 1);
        if (!take(id)) return false;
      }
      continue;
    }
    for (py::handle id : s.collections[k])
      if (!take(id.ptr())) return false;
  }
  std::stable_sort(all.begin(), all.end(), [](const ReadId& a, const ReadId& b) { return a.value < b.value; });
  std::vector<long long> distinct;
  s.id_of_rank.clear();
  for (const ReadId& id : all) {
    if (!distinct.empty() && distinct.back() == id.value) continue;
    distinct.push_back(id.value);
    s.id_of_rank.push_back(id.object ? id.object : scalar_type(py::int_(id.value)));
  }
  if (distinct.size() > static_cast<size_t>(INT32_MAX)) return false;
  dims.assign(values.size(), {});
  for (size_t k = 0; k < values.size(); ++k) {
    dims[k].reserve(values[k].size());
    for (long long v : values[k])
      dims[k].push_back(
          static_cast<std::int32_t>(std::lower_bound(distinct.begin(), distinct.end(), v) - distinct.begin()));
  }
  return true;
}

void build(NativeSpace& s, const py::object& dict, const std::vector<PyObject*>& items) {
  s.dims_dict = dict;
  s.collections.clear();
  s.lengths.clear();
  s.empty = false;
  s.usable = false;
  for (PyObject* item : items) {
    s.collections.push_back(item ? py::reinterpret_borrow<py::object>(item) : py::object());
    Py_ssize_t len = 0;
    if (!item || item == Py_None) {
      s.empty = true;
    } else {
      len = PyObject_Size(item);
      if (len < 0) throw py::error_already_set();
    }
    s.lengths.push_back(len);
  }
  if (s.empty) {
    s.usable = true;
    s.size = py::int_(0);
    return;
  }
  std::vector<std::vector<std::int32_t>> dims;
  if (!rank_ids(s, dims)) return;
  if (!s.space.build(dims)) return;
  s.size = to_pyint(s.space.size());
  s.usable = true;
}

// Drops the space of a descriptor that has gone. The entry leaves the table
// before the space is released: releasing it may run Python code.
void drop_space(PyObject* key) {
  auto& spaces = table();
  auto found = spaces.find(key);
  if (found == spaces.end()) return;
  SpaceRef gone = std::move(found->second);
  spaces.erase(found);
}

// Installs `fresh` for the descriptor when its entry is still `seen` (none
// for a first build); an entry that changed meanwhile is left as it is. The
// space it replaces is released after the table holds the new one.
void install(const py::object& self, const SpaceRef& seen, const SpaceRef& fresh) {
  auto& spaces = table();
  PyObject* key = self.ptr();
  auto found = spaces.find(key);
  if (found != spaces.end()) {
    if (found->second != seen) return;
    SpaceRef replaced = std::exchange(found->second, fresh);
    return;
  }
  if (seen) return;
  // The weak reference owns itself until its callback runs.
  py::cpp_function drop([key](py::handle wr) {
    drop_space(key);
    wr.dec_ref();
  });
  if (!PyWeakref_NewRef(key, drop.ptr())) throw py::error_already_set();
  spaces.emplace(key, fresh);
}

// The usable space of the descriptor's dimensions as they stand, or none.
SpaceRef space_of(const py::object& self) {
  // An instance without weak references (a subclass with __slots__) is
  // served by the tree maps.
  if (!PyType_SUPPORTS_WEAKREFS(Py_TYPE(self.ptr()))) return nullptr;
  py::object dict;
  std::vector<PyObject*> items;
  std::vector<py::object> held;
  if (!read_dims(self, dict, items, held)) return nullptr;
  SpaceRef seen;
  auto found = table().find(self.ptr());
  if (found != table().end()) seen = found->second;
  SpaceRef s = seen;
  if (!seen || !unchanged(*seen, dict, items)) {
    auto fresh = std::make_shared<NativeSpace>();
    build(*fresh, dict, items);
    s = std::move(fresh);
    install(self, seen, s);
  }
  return s->usable ? s : nullptr;
}

// The lookup of a leaf that does not exist: KeyError(None), as a dictionary gives.
[[noreturn]] void no_such_index() { raise(PyExc_KeyError, py::make_tuple(py::none())); }

}  // namespace

bool native_size(const py::object& self, py::object& size) {
  Query query(self.ptr());
  if (!query.first()) return false;
  SpaceRef s = space_of(self);
  if (!s || query.interrupted()) return false;
  size = s->size;
  return true;
}

bool native_candidate(const py::object& self, const py::object& index, py::object& candidate) {
  // The index's own code runs here, before any space is read: whatever it
  // does to the descriptor is seen by the lookup below.
  PyObject* as_index = PyNumber_Index(index.ptr());
  if (!as_index) {
    // A value that is not an integer reads no list position.
    PyErr_Clear();
    return false;
  }
  py::object i = py::reinterpret_steal<py::object>(as_index);
  Query query(self.ptr());
  if (!query.first()) return false;
  SpaceRef s = space_of(self);
  if (!s || query.interrupted()) return false;
  const size_t n = s->collections.size();
  if (n == 0) raise(PyExc_KeyError, py::make_tuple(py::tuple()));
  if (s->empty) no_such_index();
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
  if (small == -1 && !overflow && PyErr_Occurred()) throw py::error_already_set();
  u128 at = 0;
  if (!overflow) {
    if (small < 0) no_such_index();
    at = static_cast<u128>(small);
  } else {
    if (overflow < 0 || i.attr("bit_length")().cast<long>() > 128) no_such_index();
    const unsigned long long low = PyLong_AsUnsignedLongLongMask(i.ptr());
    py::object upper = i.attr("__rshift__")(64);
    const unsigned long long high = PyLong_AsUnsignedLongLongMask(upper.ptr());
    at = (static_cast<u128>(high) << 64) | low;
  }
  std::vector<std::int32_t> ranks;
  switch (s->space.candidate(at, ranks)) {
    case kernels::CandidateSpace::Pick::ok:
      break;
    case kernels::CandidateSpace::Pick::no_leaf:
      no_such_index();
    case kernels::CandidateSpace::Pick::empty_choice:
      // The tree maps take a digit modulo the empty choice here.
      raise(PyExc_ZeroDivisionError, "integer division or modulo by zero");
  }
  if (n == 1) {
    candidate = s->id_of_rank[static_cast<size_t>(ranks[0])];
    return true;
  }
  py::tuple out(n);
  for (size_t k = 0; k < n; ++k) out[k] = s->id_of_rank[static_cast<size_t>(ranks[k])];
  candidate = out;
  return true;
}

}  // namespace ql::feature_forge
