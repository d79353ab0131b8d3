// What the two FrameTools classes (utils.frame_tools and feature_forge's own)
// share: the NumPy type-name lists, the expansion of a datatype category
// through a class's own list methods, and the naming of a new column that no
// existing column bears.
#pragma once

#include <pybind11/pybind11.h>

namespace ql {

namespace py = pybind11;

// Each call builds a new list, so a caller may change what it got.
py::list int_dtype_names();      // 14 integer names
py::list float_dtype_names();    // 3 float names
py::list numeric_dtype_names();  // the integer names, then the float names

// "numeric", "float", "int" and "integer" (compared by equality, in that
// order) expand through `tools.NumericDataTypes()`, `tools.FloatDataTypes()`
// and `tools.IntDataTypes()`, looked up at each call so a rebinding is seen;
// any other word stands for itself, in a one-element list.
py::object expand_dtype_category(const py::object& tools, const py::object& cat);

// Whether `dtype` equals one of the names of `tools.NumericDataTypes()` (a
// new list each call, looked up so a rebinding is seen). A byte-swapped NumPy
// dtype answers as its native-order twin, so big-endian columns count alike.
bool in_numeric_dtype_names(const py::object& tools, py::object dtype);

// `proposed_name` while the container's own membership test does not find
// it; otherwise "-" and a digit drawn by random.randint(0, 9) are appended,
// as often as the name still collides.
py::object unique_column_name(const py::object& proposed_name, const py::object& existing_name_list);

}  // namespace ql
