// Key columns read into the forms the grouping kernels work on, and the
// label lookup that maps keys to the entries of a learned table.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "kernels/key_groups.hpp"
#include "kernels/object_group_stats.hpp"

namespace ql::feature_forge_more {

namespace py = pybind11;

// One column of keys as the kernels read it: numbers in native byte order
// (read in place when they already are, whatever the stride), texts grouped
// by object. Only columns whose keys the kernels compare exactly as the
// frame library does are read; any other column is `Other`.
struct KeyColumn {
  enum class Kind { Signed, Unsigned, Float, Text, Other };
  Kind kind = Kind::Other;
  py::array numbers;  // int64, uint64 or float64, in native order; any stride
  // Float keys read from objects where ints and floats mix: per row whether
  // it held an int. Keys whose first holders are all ints are ints.
  kernels::RowVector<std::uint8_t> int_rows;
  bool from_objects = false;  // numbers read from an object column
  // Texts: rows grouped by object first, so each distinct object is read
  // once; then per object group the object, its text (a `str` that compares
  // as str does, whatever code points it holds) or a missing flag (None or
  // NaN). The objects are held here, and so is the written form of those
  // texts that have no UTF-8 form: their bytes stay valid even if Python
  // code rewrites the array before the kernels run.
  kernels::KeyGroups by_object;
  std::vector<py::object> distinct;
  std::vector<kernels::TextKey> texts;
  std::vector<std::uint8_t> missing;
  std::vector<py::object> holders;

  std::size_t size() const;
  bool is_number() const { return kind == Kind::Signed || kind == Kind::Unsigned || kind == Kind::Float; }
};

// `values` is a NumPy array, a pandas series or an index.
KeyColumn read_keys(const py::object& values);

kernels::KeyGroups group_keys(const KeyColumn& keys);

// The groups of group_keys without their per-row codes, and the number of
// rows in each.
kernels::KeyGroups count_groups(const KeyColumn& keys, std::vector<std::int64_t>& counts);

// The distinct keys of the groups (ascending), as a pandas index named `name`.
py::object group_index(const KeyColumn& keys, const kernels::KeyGroups& groups, const py::object& name);

// `table[keys]` by label: a series with one entry per key, in order. Keys
// the table lacks (never learned, or missing) give NaN, and the index then
// holds the keys as given; otherwise it holds the table's own labels.
py::object lookup(const py::object& table, const py::object& keys);

// A one-dimensional object array of plain numbers read for the kernels:
// exact floats, integers within int64 and flags, with None or NaN for a
// missing value. False for any other column (the frame library reads it).
// No interpreter code runs while the column is read, so what the array
// holds cannot change under the reading.
bool read_number_objects(const py::array& values, kernels::NumberObjects& out);

// A frame of X as `pandas.DataFrame(X)` gives it; an array, or a frame's
// column, in the other byte order is read in native order first, which the
// frame library's group-by needs.
py::object frame_of(const py::object& X);

// `a` itself when it already holds native-order T (in any layout), else a
// contiguous copy converted to T.
template <class T>
py::array native_view(const py::array& a) {
  if (a.ndim() == 1 && py::dtype::of<T>().equal(a.dtype())) return a;
  auto out = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!out) throw py::error_already_set();
  return out;
}

// A kernel's view of a one-dimensional array of T.
template <class T>
kernels::Column<T> column_of(const py::array& a) {
  return kernels::Column<T>(a.data(), a.strides(0), static_cast<std::size_t>(a.shape(0)));
}

// Per-group results (groups in order of appearance) as a NumPy array in
// ascending key order.
template <class T>
py::array_t<T> in_key_order(const std::vector<T>& per_group, const kernels::KeyGroups& groups) {
  py::array_t<T> out(static_cast<py::ssize_t>(groups.order.size()));
  T* o = out.mutable_data();
  for (std::size_t r = 0; r < groups.order.size(); ++r) o[r] = per_group[static_cast<std::size_t>(groups.order[r])];
  return out;
}

}  // namespace ql::feature_forge_more
