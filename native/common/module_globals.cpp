#include "common/module_globals.hpp"
#include "common/interpreter_compat.hpp"

#include <string>

namespace ql {

void ModuleGlobals::bind(const py::module_& m) {
  PyObject* ns = PyModule_GetDict(m.ptr());
  Py_XINCREF(ns);
  // Never released: the namespace outlives every call, also during interpreter shutdown.
  namespace_ = ns;
}

py::object ModuleGlobals::operator()(const char* name) const {
  PyObject* value = namespace_ ? PyDict_GetItemString(namespace_, name) : nullptr;
  if (!value) {
    PyErr_SetString(PyExc_NameError, compat::name_not_defined(name).c_str());
    throw py::error_already_set();
  }
  return py::reinterpret_borrow<py::object>(value);
}

}  // namespace ql
