// Declared annotations of a native function, what `def f(y: T) -> R` stores:
// `__annotations__` is set and the annotations are folded into `__signature__`,
// so `inspect` shows them as it does for a Python function. They are stored
// only, never enforced.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>

namespace ql {

namespace py = pybind11;

// One annotation: a parameter name, or "return" for the result.
using Annotation = std::pair<const char*, py::object>;

// `fn` is a function of the class layer, or a staticmethod/classmethod holding one.
void annotate(const py::handle& fn, std::initializer_list<Annotation> annotations);

// The same for the member `name` of a finished class (read from its own namespace).
void annotate_member(const py::handle& cls, const char* name, std::initializer_list<Annotation> annotations);

}  // namespace ql
