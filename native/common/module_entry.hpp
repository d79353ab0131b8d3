// The entry point of every extension module of the package.
//
//   QL_MODULE(frame_tools, m) {
//     m.attr("np") = py::module_::import("numpy");
//     ...
//   }
//
// The body runs as a Python module body does: an exception it raises reaches
// the importer as itself (an IndexError stays an IndexError), instead of being
// folded into `ImportError: initialization failed`. A fault of the binding
// itself (a declaration whose C++ function disagrees with its parameter list)
// is a C++ fault (common/cpp_faults.hpp): a SystemError names the declaration.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::detail {

using ModuleBody = void (*)(pybind11::module_&);

// Runs `body` on the module object being executed; 0 on success, -1 with the
// Python error set otherwise.
int run_module_body(PyObject* module, ModuleBody body) noexcept;

}  // namespace ql::detail

#define QL_MODULE(name, variable)                                                   \
  PYBIND11_MODULE_PYINIT(name)                                                      \
  static void PYBIND11_CONCAT(ql_module_body_, name)(::pybind11::module_&);          \
  int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject * pm) {                        \
    return ::ql::detail::run_module_body(pm, &PYBIND11_CONCAT(ql_module_body_, name)); \
  }                                                                                 \
  void PYBIND11_CONCAT(ql_module_body_, name)(::pybind11::module_ & variable)

// A module written with pybind11's own entry macro gets this entry too: every
// module includes the class layer, which includes this header, so no module
// folds its body's exception into `ImportError: initialization failed`.
// (Options given to pybind11's macro are not used by this package.)
#undef PYBIND11_MODULE
#define PYBIND11_MODULE(name, variable, ...) QL_MODULE(name, variable)
