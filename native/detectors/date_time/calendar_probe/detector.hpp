/*
 * Declares the static functions behind the Python class DateDatasetDetector. Each one takes the
 * Python instance as self and works only with Python objects.
 */
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::calendar_probe {

namespace py = pybind11;

struct DateDatasetDetector {
  static void init(py::object self, py::object X, py::object y, py::object column_headers_list,
                   py::object missing_values_reference_list);
  static py::object get_date_columns_indices(py::object self);
  static py::object get_date_columns(py::object self);
  static py::object detect(py::object self);
};

}  // namespace ql::calendar_probe
