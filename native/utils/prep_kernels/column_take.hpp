// X[:, positions] for a plain two-dimensional array and a list of plain
// integer positions, copied in one pass over X's rows.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels {

namespace py = pybind11;

// The array NumPy's indexing gives (a transposed view of a new array of the
// taken columns, each one contiguous), or a null object when X is not an exact
// ndarray of two dimensions with rows and an object or number dtype, or a
// position is not an exact int inside [0, column count): NumPy then takes.
py::object take_columns(const py::object& X, const py::object& positions);

}  // namespace ql::prep_kernels
