// The constant-column test of a column of plain numbers, decided in one pass
// without ordering its values.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace ql::prep_kernels {

namespace py = pybind11;

enum class ConstantAnswer { Constant, NotConstant, Undecided };

// Whether `column`, the `markers` left out, holds exactly one distinct value.
// Answered only for an object column (or a matrix of one such column) whose
// kept entries are all plain numbers other than NaN (plain_number.hpp), or
// all exact str, and markers that are plain texts, numbers or None: there the
// distinct-value route can neither fail nor log, and its count of distinct
// values is one exactly when all kept entries are equal. Undecided for
// anything else, before any entry's own code could run.
ConstantAnswer plain_number_column_constant(const py::object& column, const py::object& markers);

// The same for every column of a two-dimensional object array, in one pass
// over its rows; empty when the markers (or the array) leave it to the full
// route.
std::vector<ConstantAnswer> plain_number_columns_constant(const py::object& X, const py::object& markers);

// Whether `column`, the `markers` left out, has exactly one distinct value as
// get_unique_values counts them: a one-dimensional array of booleans,
// integers, floats (float16 to long double) or fixed-width texts is read in
// place, in its own type, until its second value; any other column is
// counted through get_unique_values. The markers are tested and read once, as
// get_unique_values reads them.
bool one_distinct_value(const py::object& column, const py::object& markers);

}  // namespace ql::prep_kernels
