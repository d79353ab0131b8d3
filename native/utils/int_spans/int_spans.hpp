/*
 * Declares the integer candidate-list function that the int_spans module binds.
 */
#pragma once

#include <pybind11/pybind11.h>

namespace ql::int_spans {

namespace py = pybind11;

py::list uniform_integers(py::object rmin, py::object rmax, py::object size);

}  // namespace ql::int_spans
