#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::lean_field_stage {

namespace py = pybind11;

// The column stage around one stored callable: whatever `func` returns for a
// reference is appended on the right of the matrix.
struct LeanFieldStage {
  static void init(py::object self, py::object func, py::object args, py::object kwargs);
  static bool is_colref_valid(py::object self, py::object X, py::object column_ref);
  static py::object perform_transformation(py::object self, py::object X, py::object column_ref);
  static py::object perform_delete(py::object self, py::object X, py::object column_ref);
  static py::tuple slice_into_tuple(py::object self, py::object X, py::object column_ref_tuple);
};

}  // namespace ql::lean_field_stage
