// What proves a dimension of a CandidatesSpaceDescriptor unchanged since its
// native space was built from it, checked at every query without running
// any code of the collection: a list's item pointers, an exact set's keys in
// their hash-table slots, an integer array's entry bytes with their dtype.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

// An exact one-dimensional ndarray of integers of up to 64 bits. Iterated,
// it hands out new scalars of its dtype's scalar type holding its entries'
// values; the space reads its buffer instead.
struct IntArray {
  const unsigned char* data = nullptr;
  std::ptrdiff_t stride = 0;
  std::size_t n = 0;
  std::size_t width = 0;
  bool is_signed = false;
  bool swapped = false;       // stored in the other byte order
  PyObject* dtype = nullptr;  // borrowed from the array
};

bool int_array(PyObject* o, IntArray& a);

// `items`: the id objects a collection handed out, each held by a strong
// reference so its address cannot stand for another object later; for an
// exact set also the hash-table slot each sat in. An integer array keeps the
// bytes of its entries and the dtype they were read as in place of ids.
class Snapshot {
 public:
  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot();

  void add(PyObject* item);
  // An exact set, about to hand out its keys slot by slot (add, add_slot);
  // false for a table too large to note slots of.
  bool take_set_table(PyObject* set);
  void add_slot(Py_ssize_t slot) { slots_.push_back(static_cast<std::uint32_t>(slot)); }
  // Copies an array's entries; entry_value then reads entry i of the copy,
  // false for an unsigned value beyond 64-bit signed.
  void take_entries(const IntArray& a);
  bool entry_value(const IntArray& a, std::size_t i, long long& v) const;

  // Whether `collection` (the object the snapshot was taken of) still holds
  // the very ids, in the same order. A tuple, a range or a frozenset cannot
  // change; a collection of any other kind is iterated again.
  bool same_items(PyObject* collection) const;

 private:
  bool same_set(PyObject* set) const;

  std::vector<PyObject*> items_;
  bool of_set_ = false;
  std::size_t slot_count_ = 0;
  std::vector<std::uint32_t> slots_;
  std::vector<unsigned char> entries_;
  py::object dtype_;
};

}  // namespace ql::feature_forge
