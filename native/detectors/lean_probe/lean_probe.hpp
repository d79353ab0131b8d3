#pragma once

#include <pybind11/pybind11.h>

namespace ql::lean_probe {

namespace py = pybind11;

// A detector that is valid on its data when detect runs on them.
struct LeanProbe {
  static bool is_valid(py::object self, py::object args, py::object kwargs);
};

}  // namespace ql::lean_probe
