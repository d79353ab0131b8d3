// Call-time checks of declared argument types and tuple unpacking with the
// interpreter's own messages, for functions whose callers rely on a wrong
// argument failing before any work is done.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace ql {

namespace py = pybind11;

// TypeError naming the argument, the expected type and the given type unless
// `value` is None or exactly of `expected` (subclasses are refused).
void require_exact_type_or_none(py::handle value, const char* argument, PyTypeObject* expected);

// `a, b, ... = obj` for `count` targets: the items, or the interpreter's
// errors ("cannot unpack non-iterable ...", "not enough values to unpack",
// "too many values to unpack").
std::vector<py::object> unpack(py::handle obj, std::size_t count);

}  // namespace ql
