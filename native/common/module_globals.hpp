// A module's global names read when a function runs, as a Python function reads
// the globals of its module: a name rebound later (or patched by a test) is seen
// at the next call, and looking it up costs one dictionary probe.
// The names each module reads at call time are listed in the README ("Names
// read when a function runs"). `ql::module_attr` (pyinterop.hpp) is for another
// module's names; a module's own names go through its ModuleGlobals.
#pragma once

#include <pybind11/pybind11.h>

namespace ql {

namespace py = pybind11;

class ModuleGlobals {
 public:
  // Keeps the module's namespace for the life of the process (a module body runs once).
  void bind(const py::module_& m);
  // The global `name`, or the interpreter's NameError "name '<name>' is not defined".
  py::object operator()(const char* name) const;

 private:
  PyObject* namespace_ = nullptr;
};

}  // namespace ql
