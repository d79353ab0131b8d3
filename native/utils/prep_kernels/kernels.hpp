// The kernels of quarn_libs.utils.prep_kernels as C++ entry points, one per
// module function, taking and returning the interpreter's objects. The binding
// file exposes them; other C++ code of the module may call them directly.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels {

namespace py = pybind11;

using Obj = const py::object&;

// Setting, scalar tests and the error raiser.
py::object setValueOrDefault(Obj variable, Obj def_value);
bool isint(Obj value);
bool isfloat(Obj value);
[[noreturn]] void TRV_raise_exception(Obj error_message, Obj exception_type, Obj exception_obj,
                                      Obj exception_trace_flag, Obj logger_error_flag);
// The same, with the exception being handled set as the implicit context of
// the raised one (what `raise` inside `except` does in Python).
[[noreturn]] void TRV_raise_exception_in_handler(Obj exception_obj, Obj handled);

// Flattening.
py::object numpy_flatten_column(Obj X, Obj remove_second_dim);
py::object numpy_remove_second_dim(Obj X);
// The column numpy_flatten_column makes of an ndarray of n > 0 rows and one
// column, as X holds it (its view as n entries, no copy): where nothing of
// the caller's can run between the copy and its last reading, so that the
// view holds what the copy would. The entries are no objects (nor records,
// which may hold some), and the references (None: there are none) an exact
// list or tuple of values that run no code (plain_markers). Nothing (a null
// object) for any other X or references.
py::object column_in_place(Obj X, Obj references);

// Masks and membership.
py::object numpy_isin(Obj X, Obj values_reference_list, Obj debug);
py::object indicator_mask(Obj reference_set, Obj l);
py::tuple numpy_compute_missing_indicator(Obj X, Obj missing_values_list, Obj stop_at_one_missing_value_flag,
                                          Obj debug);
py::object numpy_putmask(Obj X, Obj replace_values_mask, Obj filling_value);
py::object numpy_replace_values(Obj X, Obj filling_value, Obj reference_values_list, Obj invert_flag);

// Distinct values.
py::object get_unique_values(Obj y, Obj exclusion_list, Obj return_index, Obj return_inverse, Obj return_counts,
                             Obj fast_str_conversion_flag);

// String compression.
py::object compress_string(Obj s, Obj compress_type);
py::object compress_str_column(Obj X, Obj misslist, Obj compress_type);

// Type conversions.
py::object numpy_floatstr2float(Obj X, Obj missing_values_reference_list);
py::object numpy_boolean2float(Obj X, Obj missing_values_reference_list);
py::object convert_float32(Obj X, Obj force_flag);
py::object numpy_column_float2str(Obj X, Obj fast_conversion_flag);
bool numpy_isintstr(Obj X, Obj missing_values_reference_list);

// Selection, permutation, constant columns, row transform, date tests.
py::tuple numpy_select_columns(Obj X, Obj columns_indices_list);
py::object numpy_permute_array(Obj X, Obj permutation_indices, Obj axis);
py::list get_constant_column_indices_missingvalues(Obj X, Obj missing_values_reference_list, Obj reverse_flag);
py::object transform_row(Obj transformer, Obj row);
bool numpy_is_column_datetime(Obj column);
py::object numpy_is_column_monotonic_increasing(Obj column);
py::object numpy_is_column_monotonic_decreasing(Obj column);

// Value-kind inference and category collection.
py::tuple numpy_whatis(Obj X, Obj missing_values_reference_list, Obj stop_at_one_missing_value_flag, Obj debug,
                       Obj use_dtype_str1_flag, Obj return_stats_flag);
py::object numpy_get_categories(Obj X, Obj cat_indices, Obj missing_values_list, Obj categories_list2);

}  // namespace ql::prep_kernels
