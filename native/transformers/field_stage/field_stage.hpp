#pragma once

#include <pybind11/pybind11.h>

namespace ql::field_stage {

namespace py = pybind11;

// A stage that works column by column: one operation per column reference,
// each on the array the one before returned, then the source columns deleted
// once at the end when asked to.
struct FieldStage {
  static void init(py::object self, py::object cols_to_be_transformed, py::object pass_x_and_col_ref_only,
                   py::object delete_source_columns);
  static void perform_transformation(py::object self, py::object X, py::object column_ref);
  static void is_colref_valid(py::object self, py::object X, py::object column_ref);
  static void perform_delete(py::object self, py::object X, py::object column_ref);
  static bool is_valid(py::object self, py::object X);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
};

}  // namespace ql::field_stage
