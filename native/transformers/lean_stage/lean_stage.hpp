#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::lean_stage {

namespace py = pybind11;

// A stage that answers whether it works on given data by trying fit_transform on it.
struct LeanStage {
  static void init(py::object self);
  static bool is_valid(py::object self, py::object X);
};

}  // namespace ql::lean_stage
