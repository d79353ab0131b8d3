#include "common/argcheck.hpp"

#include <string>

#include "common/pyinterop.hpp"

namespace ql {

void require_exact_type_or_none(py::handle value, const char* argument, PyTypeObject* expected) {
  if (value.is_none() || Py_TYPE(value.ptr()) == expected) return;
  raise(PyExc_TypeError, std::string("type of argument '") + argument + "' must be " + expected->tp_name +
                             " or None; got " + type_name(value) + " instead");
}

std::vector<py::object> unpack(py::handle obj, std::size_t count) {
  std::vector<py::object> items;
  items.reserve(count);
  py::iterator it = py::iter(obj);
  for (; it != py::iterator::sentinel(); ++it) {
    if (items.size() == count)
      raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(count) + ")");
    items.push_back(py::reinterpret_borrow<py::object>(*it));
  }
  if (items.size() < count)
    raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(count) + ", got " +
                                std::to_string(items.size()) + ")");
  return items;
}

}  // namespace ql
