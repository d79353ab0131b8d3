#include "common/module_globals.hpp"
#include "common/interpreter_compat.hpp"

namespace ql {

namespace {

// Never released: the namespace outlives every call, also during interpreter shutdown.
PyObject* module_namespace = nullptr;

[[noreturn]] void name_error(const char* name) {
  py::str text(name);
  py::object error = py::reinterpret_steal<py::object>(
      PyObject_CallOneArg(PyExc_NameError, py::str(compat::name_not_defined(name)).ptr()));
  // The interpreter's NameError carries the missing name too.
  if (!error || PyObject_SetAttrString(error.ptr(), "name", text.ptr()) < 0) throw py::error_already_set();
  PyErr_SetObject(PyExc_NameError, error.ptr());
  throw py::error_already_set();
}

}  // namespace

py::object globals(const char* name) {
  PyObject* value = module_namespace ? PyDict_GetItemString(module_namespace, name) : nullptr;
  // As the interpreter does after the module's globals: the builtins.
  if (!value) value = PyDict_GetItemString(PyEval_GetBuiltins(), name);
  if (!value) name_error(name);
  return py::reinterpret_borrow<py::object>(value);
}

namespace detail {

void bind_globals(PyObject* module) {
  PyObject* ns = PyModule_GetDict(module);
  Py_XINCREF(ns);
  module_namespace = ns;
}

}  // namespace detail

}  // namespace ql
