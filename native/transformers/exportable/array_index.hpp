// NumPy's two-dimensional indexing, X[:, j] and friends, through the array's
// own __getitem__/__setitem__ so every array type indexes as it does in Python.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::exportable {

namespace py = pybind11;

inline py::object full_slice() { return py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr)); }

// X[:, index]: one column for an integer, a new array for a list.
inline py::object columns_of(const py::object& X, const py::object& index) {
  return X[py::make_tuple(full_slice(), index)];
}

// X[index, :].
inline py::object rows_of(const py::object& X, const py::object& index) {
  return X[py::make_tuple(index, full_slice())];
}

// Y[:, j] = value.
inline void set_column(const py::object& Y, const py::object& j, const py::object& value) {
  Y[py::make_tuple(full_slice(), j)] = value;
}

}  // namespace ql::exportable
