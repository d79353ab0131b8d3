#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::xgboost_wrapper {

namespace py = pybind11;

// The methods of the Python class XGBClassifier; `set_class` records the
// finished class for the calls into its base.
struct XGBClassifier {
  static void set_class(py::object cls);
  static void init(py::object self, py::dict kwargs);
  static py::object fit(py::object self, py::object X, py::object y, py::dict fit_params);
  static py::object predict(py::object self, py::object X, py::dict predict_params);
  // The base's own methods that hand X to XGBoost without passing through
  // `predict`: the same refusal of a file name, then the base's call as it is.
  static py::object predict_proba(py::object self, py::object X, py::tuple args, py::dict kwargs);
  static py::object apply(py::object self, py::object X, py::tuple args, py::dict kwargs);
};

}  // namespace ql::xgboost_wrapper
