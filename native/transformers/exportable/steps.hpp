// The constructors, fits and transforms of the exportable steps, as the
// binding file attaches them to the classes.
#pragma once

#include <pybind11/pybind11.h>

#include "common/pyclass.hpp"

namespace ql::exportable {

namespace py = pybind11;

// Selection and pass-through steps (selection_steps.cpp).
void column_selector_init(const Args& a);
py::object column_selector_fit(const Args& a);
py::object column_selector_transform(const Args& a);
void numpy_column_selector_init(const Args& a);
py::object numpy_column_selector_fit(const Args& a);
py::object numpy_column_selector_transform(const Args& a);
void apply_along_axis_init(const Args& a);
py::object apply_along_axis_fit(const Args& a);
py::object apply_along_axis_transform(const Args& a);
void permute_array_init(const Args& a);
py::object permute_array_fit(const Args& a);
py::object permute_array_transform(const Args& a);
py::object all_pass_fit(const Args& a);
py::object all_pass_transform(const Args& a);

// Value replacement and conversion steps (value_steps.cpp).
void replace_missing_init(const Args& a);
py::object replace_missing_fit(const Args& a);
py::object replace_missing_transform(const Args& a);
void replace_unknown_init(const Args& a);
py::object replace_unknown_fit(const Args& a);
py::object replace_unknown_transform(const Args& a);
void compress_strings_init(const Args& a);
py::object compress_strings_fit(const Args& a);
py::object compress_strings_transform(const Args& a);
void floatstr2float_init(const Args& a);
py::object floatstr2float_fit(const Args& a);
py::object floatstr2float_transform(const Args& a);
py::object float32_fit(const Args& a);
py::object float32_transform(const Args& a);
py::object boolean2float_fit(const Args& a);
py::object boolean2float_transform(const Args& a);

// Steps around a scikit-learn estimator (wrapped_steps.cpp).
void opt_scaler_init(const Args& a);
py::object opt_scaler_fit(const Args& a);
py::object opt_scaler_transform(const Args& a);
void cat_imputer_init(const Args& a);
py::object cat_imputer_fit(const Args& a);
py::object cat_imputer_transform(const Args& a);
void cat_encoder_init(const Args& a);
py::object cat_encoder_fit(const Args& a);
py::object cat_encoder_transform(const Args& a);
void num_imputer_init(const Args& a);
py::object num_imputer_fit(const Args& a);
py::object num_imputer_transform(const Args& a);

// The all-missing test of a column (all_missing.cpp).
py::object is_all_missing(const py::object& x, const py::object& bad_vals);

}  // namespace ql::exportable
