#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::optimization {

namespace py = pybind11;

// The points at which a tunable stage plugs its hyper-parameters in.
struct OptimizationParametersMixin {
  static py::object get_param_objects(py::object self);
  static py::object get_param_ranges(py::object self);
  static py::object get_param_dist(py::object self);
  static void set_params(py::object self, py::object params);
  static py::object get_tags(py::object self);
};

}  // namespace ql::optimization
