/*
 * Declares the functions that the split_guard module binds. Each one takes raw Python objects, so
 * the defaults come from the bindings and the checks are done in the bodies.
 */
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::split_guard {

namespace py = pybind11;

// holdout_split.cpp
py::object make_holdout_split(py::object x, py::object y, py::object learning_type, py::object test_size,
                              py::object random_state, py::object fairness_info, py::object return_only_holdout);

// label_count.cpp: whether len(numpy.unique(labels)) > 1.
bool more_than_one_label(const py::object& labels);

// target_rows.cpp
py::object numpy_split_on_target_values(py::object y, py::object X, py::object ref_values, py::object return_indices);
py::object ref_values_indicator(py::object y, py::object ref_values, py::object output_non_reference_indicator_flag,
                                py::object output_type);
// Keeps full_list's items that are not in exclude_list, in their order. Each list must be exactly
// a list or None, and a None full_list raises TypeError.
py::list filter_list(py::object full_list, py::object exclude_list);
py::object missing_values_indicator(py::object y, py::object missing_values_reference_list,
                                    py::object output_non_missing_indicator_flag, py::object output_type);
py::tuple numpy_remove_missing_target_rows(py::object y, py::object X, py::object missing_values_reference_list);

}  // namespace ql::split_guard
