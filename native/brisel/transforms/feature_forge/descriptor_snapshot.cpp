/*
 * Records, and later checks without running any of a collection's Python code, that a dimension
 * still holds the ids it held when it was read. int_array recognises an exact one-dimensional
 * integer ndarray and describes its buffer in place. A Snapshot is filled once, through add and
 * add_slot for objects or take_entries for an array, and entry_value then decodes the copied bytes
 * by width, signedness and byte order. same_items later picks its comparison from what was
 * recorded: dtype and bytes for an array, slots for an exact set, the item pointer block for a
 * list, and otherwise a fresh iteration.
 */
#include "brisel/transforms/feature_forge/descriptor_snapshot.hpp"

#include <pybind11/numpy.h>

#include <cstring>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "kernels/column_view.hpp"

namespace ql::feature_forge {

namespace {

// Entries are reached by stride, not by i * width: a view's stride may be negative or wider than
// an entry.
const unsigned char* entry(const IntArray& a, std::size_t i) {
  return a.data + static_cast<std::ptrdiff_t>(i) * a.stride;
}

// Compares against the packed copy take_entries made, so a different count of entries is already a
// change; a contiguous array is compared in one memcmp, any other array entry by entry.
bool same_entries(const IntArray& a, const std::vector<unsigned char>& bytes) {
  if (a.n * a.width != bytes.size()) return false;
  if (a.n == 0) return true;
  if (a.stride == static_cast<std::ptrdiff_t>(a.width)) return std::memcmp(a.data, bytes.data(), bytes.size()) == 0;
  for (std::size_t i = 0; i < a.n; ++i)
    if (std::memcmp(entry(a, i), bytes.data() + i * a.width, a.width) != 0) return false;
  return true;
}

}  // namespace

// Accepts only an exact ndarray with one dimension, of kind 'i' or 'u', at most 8 bytes wide and
// without fields; on false `a` is left as it was.
bool int_array(PyObject* o, IntArray& a) {
  if (!is_exact_ndarray(o)) return false;
  const auto arr = py::reinterpret_borrow<py::array>(o);
  if (arr.ndim() != 1) return false;
  const py::dtype dt = arr.dtype();
  const char kind = dt.kind();
  if ((kind != 'i' && kind != 'u') || dt.itemsize() > 8 || dt.has_fields()) return false;
  a.data = static_cast<const unsigned char*>(arr.data());
  a.stride = arr.strides(0);
  a.n = static_cast<std::size_t>(arr.shape(0));
  a.width = static_cast<std::size_t>(dt.itemsize());
  a.is_signed = kind == 'i';
  a.swapped = is_byte_swapped(dt);
  a.dtype = dt.ptr();
  return true;
}

// Releases the references add took, one per recorded id.
Snapshot::~Snapshot() {
  for (PyObject* item : items_) Py_DECREF(item);
}

// Ids are kept in the order handed out, since same_items compares them position by position.
void Snapshot::add(PyObject* item) {
  Py_INCREF(item);
  items_.push_back(item);
}

// of_set_ is set even when the table is too large, and the caller then gives up; slots are stored
// as uint32, hence the UINT32_MAX limit.
bool Snapshot::take_set_table(PyObject* set) {
  of_set_ = true;
  slot_count_ = compat::set_slot_count(set);
  return slot_count_ <= UINT32_MAX;
}

// Entries are packed to width bytes each whatever the source stride, and the dtype is kept so
// same_items can demand the very same dtype object.
void Snapshot::take_entries(const IntArray& a) {
  dtype_ = py::reinterpret_borrow<py::object>(a.dtype);
  entries_.resize(a.n * a.width);
  if (a.n == 0) return;
  if (a.stride == static_cast<std::ptrdiff_t>(a.width)) {
    std::memcpy(entries_.data(), a.data, entries_.size());
  } else {
    for (std::size_t i = 0; i < a.n; ++i) std::memcpy(entries_.data() + i * a.width, entry(a, i), a.width);
  }
}

namespace {

// Signed and unsigned loads go through separate statements: one `?:` over
// both would convert the signed value to the unsigned common type first.
template <class Signed, class Unsigned>
long long load_entry(const unsigned char* p, bool is_signed, bool swapped) {
  // For example, a one-byte entry 0xFF gives -1 when signed and 255 when unsigned.
  if (is_signed) return kernels::load<Signed>(p, swapped);
  return static_cast<long long>(kernels::load<Unsigned>(p, swapped));
}

}  // namespace

// Reads the copy, not the live array, so the values match the bytes same_items later checks; `a`
// supplies only width, signedness and byte order, and i must be below the copied count.
bool Snapshot::entry_value(const IntArray& a, std::size_t i, long long& v) const {
  const unsigned char* p = entries_.data() + i * a.width;
  switch (a.width) {
    case 1:
      v = load_entry<std::int8_t, std::uint8_t>(p, a.is_signed, a.swapped);
      return true;
    case 2:
      v = load_entry<std::int16_t, std::uint16_t>(p, a.is_signed, a.swapped);
      return true;
    case 4:
      v = load_entry<std::int32_t, std::uint32_t>(p, a.is_signed, a.swapped);
      return true;
    case 8:
      if (a.is_signed) {
        v = kernels::load<std::int64_t>(p, a.swapped);
        return true;
      } else {
        // An unsigned value above INT64_MAX, such as 2^63, turns negative in v, and false tells
        // the caller the ids are out of reach.
        const std::uint64_t u = kernels::load<std::uint64_t>(p, a.swapped);
        v = static_cast<long long>(u);
        return u <= static_cast<std::uint64_t>(INT64_MAX);
      }
    default:
      return false;
  }
}

// A set holding as many keys as the snapshot, each of them still in its
// slot, holds those keys and no other, in the same order.
bool Snapshot::same_set(PyObject* set) const {
  // The cheap checks come first: exact type, table size and key count. Then every recorded slot
  // must still hold the identical key pointer, and with an equal count that rules out added or
  // removed keys.
  if (!PySet_CheckExact(set) || compat::set_slot_count(set) != slot_count_ ||
      static_cast<std::size_t>(PySet_GET_SIZE(set)) != items_.size())
    return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (compat::set_slot_key(set, slots_[i]) != items_[i]) return false;
  return true;
}

bool Snapshot::same_items(PyObject* collection) const {
  // These kinds are taken as unchanged without reading their contents.
  if (PyTuple_CheckExact(collection) || PyRange_Check(collection) || PyFrozenSet_CheckExact(collection)) return true;
  // A snapshot with a dtype came from an integer array: the collection must still be one, with the
  // same dtype object and byte-identical entries.
  if (dtype_) {
    IntArray a;
    return int_array(collection, a) && a.dtype == dtype_.ptr() && same_entries(a, entries_);
  }
  if (of_set_) return same_set(collection);
  // A list is compared through its item pointer block in one memcmp, with no code of its own run.
  if (PyList_CheckExact(collection)) {
    const Py_ssize_t n = PyList_GET_SIZE(collection);
    if (static_cast<std::size_t>(n) != items_.size()) return false;
    return n == 0 || std::memcmp(reinterpret_cast<PyListObject*>(collection)->ob_item, items_.data(),
                                 static_cast<std::size_t>(n) * sizeof(PyObject*)) == 0;
  }
  // Any other kind is iterated again, which runs its code; an extra, missing or different object
  // at any position counts as a change.
  py::iterator it = py::iter(py::handle(collection));
  std::size_t at = 0;
  for (; it != py::iterator::sentinel(); ++it, ++at)
    if (at >= items_.size() || (*it).ptr() != items_[at]) return false;
  return at == items_.size();
}

}  // namespace ql::feature_forge
