// Key columns read into the forms the grouping kernels work on, and the
// label lookup that maps keys to the entries of a learned table.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "kernels/key_groups.hpp"

namespace ql::feature_forge_more {

namespace py = pybind11;

// One column of keys, in native byte order and contiguous whatever the
// layout it came in. Only columns whose keys the kernels compare exactly as
// the frame library does are read; any other column is `Other`.
struct KeyColumn {
  enum class Kind { Signed, Unsigned, Float, Text, Other };
  Kind kind = Kind::Other;
  py::array numbers;                    // int64, uint64 or float64
  py::array objects;                    // holds the texts alive
  std::vector<std::string_view> texts;  // UTF-8 of exact `str` entries
  std::vector<std::uint8_t> missing;    // for texts: None or NaN

  std::size_t size() const;
  bool is_number() const { return kind == Kind::Signed || kind == Kind::Unsigned || kind == Kind::Float; }
};

// `values` is a NumPy array, a pandas series or an index.
KeyColumn read_keys(const py::object& values);

kernels::KeyGroups group_keys(const KeyColumn& keys);

// The distinct keys of the groups (ascending), as a pandas index named `name`.
py::object group_index(const KeyColumn& keys, const std::vector<std::int64_t>& first_row, const py::object& name);

// `table[keys]` by label: a series with one entry per key, in order. Keys
// the table lacks (never learned, or missing) give NaN, and the index then
// holds the keys as given; otherwise it holds the table's own labels.
py::object lookup(const py::object& table, const py::object& keys);

// A frame of X as `pandas.DataFrame(X)` gives it; an array in the other
// byte order is read in native order first, which the frame library needs.
py::object frame_of(const py::object& X);

// The NumPy array of `n` values, copied from a vector.
template <class T>
py::array_t<T> to_array(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

}  // namespace ql::feature_forge_more
