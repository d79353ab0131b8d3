/*
 * Declares the static bodies of the Python class ExtraMetrics. module.cpp binds init as the
 * constructor and the other four as static methods. There, sample_weight defaults to None and
 * multioutput to "uniform_average".
 */
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::extra_metrics {

namespace py = pybind11;

// The methods of the Python class ExtraMetrics.
struct ExtraMetrics {
  static void init(py::object self);
  static py::object root_mean_squared_log_error(py::object y_true, py::object y_pred, py::object sample_weight,
                                                py::object multioutput);
  static py::object root_mean_squared_error(py::object y_true, py::object y_pred, py::object sample_weight,
                                            py::object multioutput);
  static py::object gini(py::object actual, py::object pred);
  static py::object normalized_gini_coefficient(py::object a, py::object p);
};

}  // namespace ql::extra_metrics
