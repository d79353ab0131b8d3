/*
 * Lets None or an object of exactly the expected type through, and otherwise raises TypeError in
 * the interpreter's own wording, naming both types by their __name__.
 */
#include "common/exact_arg.hpp"

#include <string>

namespace ql {

void require_exact_or_none(py::handle value, PyTypeObject* expected, const char* param_name) {
  // The type pointers are compared directly, so an instance of a subclass is refused too.
  if (value.is_none() || Py_TYPE(value.ptr()) == expected) return;
  std::string expected_name = py::str(py::handle(reinterpret_cast<PyObject*>(expected)).attr("__name__"));
  std::string given_name = py::str(py::type::handle_of(value).attr("__name__"));
  PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", param_name,
               expected_name.c_str(), given_name.c_str());
  throw py::error_already_set();
}

}  // namespace ql
