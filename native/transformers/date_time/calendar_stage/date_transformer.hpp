/*
 * Declares the static bodies of the Python class DateTransformer. init stores the settings. fit
 * detects the date columns and may build a column selector. transform expands X and records the
 * returned column names, so transform needs a prior fit when the transformer is active.
 */
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::calendar_stage {

namespace py = pybind11;

struct DateTransformer {
  static void init(py::object self, py::object options, py::object delete_source_columns,
                   py::object column_headers_list, py::object missing_values_reference_list,
                   py::object activate_flag, py::object float32_processing_flag);
  static py::object fit(py::object self, py::object X, py::object y, py::object column_headers_list,
                        py::object missing_values_reference_list);
  static py::object transform(py::object self, py::object X);
};

}  // namespace ql::calendar_stage
