#include "common/argcheck.hpp"

#include <string>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

namespace ql {

void require_exact_type_or_none(py::handle value, const char* argument, PyTypeObject* expected) {
  if (value.is_none() || Py_TYPE(value.ptr()) == expected) return;
  raise(PyExc_TypeError, std::string("type of argument '") + argument + "' must be " + expected->tp_name +
                             " or None; got " + type_name(value) + " instead");
}

std::vector<py::object> unpack(py::handle obj, std::size_t count) {
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) {
    // Only an object that offers no iteration at all is "non-iterable"; one
    // whose own __iter__ fails keeps its error.
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(obj.ptr())->tp_iter == nullptr &&
        !PySequence_Check(obj.ptr())) {
      PyErr_Clear();
      raise(PyExc_TypeError, compat::cannot_unpack(Py_TYPE(obj.ptr())->tp_name));
    }
    throw py::error_already_set();
  }
  const py::object iterator = py::reinterpret_steal<py::object>(it);
  std::vector<py::object> items;
  items.reserve(count);
  // One value beyond the targets is drawn, no more: an endless iterator
  // fails at once, as the interpreter's unpacking does.
  while (PyObject* value = PyIter_Next(iterator.ptr())) {
    if (items.size() == count) {
      Py_DECREF(value);
      raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(count) + ")");
    }
    items.push_back(py::reinterpret_steal<py::object>(value));
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  if (items.size() < count)
    raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(count) + ", got " +
                                std::to_string(items.size()) + ")");
  return items;
}

}  // namespace ql
