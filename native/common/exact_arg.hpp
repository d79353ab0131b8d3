// A parameter declared with a built-in container type (`params: dict`,
// `headers: list`) takes None or an object of exactly that type; anything else,
// a subclass included, is refused before the body runs with the interpreter's
// typed-argument message.
#pragma once

#include <pybind11/pybind11.h>

namespace ql {

namespace py = pybind11;

// Raises TypeError "Argument '<name>' has incorrect type (expected <type>, got
// <type of value>)" unless value is None or its class is exactly `expected`.
void require_exact_or_none(py::handle value, PyTypeObject* expected, const char* param_name);

}  // namespace ql
