/*
 * Declares the two row-sampling functions: sample returns the splitter's test part with each kept
 * row's position, and numpy_sample_rows wraps it, stratifying only on request.
 */
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::row_pick {

namespace py = pybind11;

py::tuple sample(py::object X, py::object y, py::object test_size, py::object random_state, py::object shuffle,
                 py::object stratify_flag);
py::tuple numpy_sample_rows(py::object X, py::object y, py::object train_sample_rows_test_size,
                            py::object learning_type, py::object random_state, py::object return_sampled_indices);

}  // namespace ql::row_pick
