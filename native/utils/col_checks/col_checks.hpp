/*
 * Declares the thirteen one-column predicates that module.cpp binds under the same names. The two
 * sign checks return the interpreter's comparison result as an object; every other check returns a
 * C++ bool.
 */
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::col_checks {

namespace py = pybind11;

py::object is_positive(const py::object& dfc);
py::object is_non_negative(const py::object& dfc);
bool is_not_all_non_negative(const py::object& dfc);
bool is_categorical(const py::object& dfc);
bool is_lt80pc_unique_int(const py::object& dfc);
bool is_constant(const py::object& dfc);
bool is_categorical_mult_cats(const py::object& dfc);
bool is_not_categorical(const py::object& dfc);
bool is_string_in_datetime_format(const py::object& column);
bool is_epoch(const py::object& column);
// A None name makes the check take the prefix of the column's own name instead.
bool is_longitude(const py::object& column, const py::object& name);
bool is_latitude(const py::object& column, const py::object& name);
bool is_distance(const py::object& column);

}  // namespace ql::col_checks
