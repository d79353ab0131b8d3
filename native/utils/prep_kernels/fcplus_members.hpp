// class FCplus: the bodies of its 33 static methods, in the order of the class.
#pragma once

#include <pybind11/pybind11.h>

namespace ql::prep_kernels::FCplus {

namespace py = pybind11;

py::object is_column_datetime(const py::object& column);
py::object is_num_column_categorical(const py::object& dfc, const py::object& uni_max, const py::object& uni_ratio);
py::object is_column_categorical(const py::object& y, const py::object& markers);
py::list find_categorical_columns(const py::object& X, const py::object& markers);
bool is_numerical(const py::object& y, const py::object& markers);
py::list find_numerical_columns(const py::object& X, const py::object& markers);
py::object is_dataset_for_classification(const py::object& y, const py::object& X, const py::object& markers);
bool is_dataset_preprocessed(const py::object& X, const py::object& markers);
bool is_dataset_missing(const py::object& X, const py::object& markers);
py::list get_dataset_missing_columns(const py::object& X, const py::object& markers);
bool is_dataset_numeric(const py::object& X, const py::object& markers);
py::list get_dataset_non_numeric_columns(const py::object& X, const py::object& markers);
bool check_statistics(const py::object& dfc, const py::object& mean_value, const py::object& std_value,
                      const py::object& min_value, const py::object& max_value, const py::object& num_stds,
                      const py::object& unit_factors_list);
bool is_column_missing(const py::object& column, const py::object& markers);
py::object is_column_sex(const py::object& dfc);
py::object is_column_height(const py::object& dfc);
py::object is_column_weight(const py::object& dfc);
py::object is_column_age(const py::object& dfc, const py::object& markers);
py::object is_column_timestamp(const py::object& series);
py::object is_column_positive(const py::object& dfc);
py::object is_column_non_negative(const py::object& dfc);
py::object is_column_not_all_non_negative(const py::object& dfc);
py::object is_column_lt80pc_unique_int(const py::object& dfc);
py::object is_column_constant(const py::object& dfc);
py::object is_column_categorical_mult_cats(const py::object& dfc, const py::object& markers);
bool is_column_not_categorical(const py::object& dfc, const py::object& markers);
bool is_column_string(const py::object& column, const py::object& markers);
py::object is_column_string_in_datetime_format(const py::object& column);
py::object is_column_epoch(const py::object& column);
py::object is_column_longitude(const py::object& column, const py::object& name);
py::object is_column_latitude(const py::object& column, const py::object& name);
py::object is_column_distance(const py::object& column);
py::list getClasses(const py::object& y, const py::object& exclude_missing_class_flag, const py::object& markers);

// The first-value guard: the entry at row 0, column 0 of the argument's values is a text.
bool first_value_is_text(const py::object& dfc);

}  // namespace ql::prep_kernels::FCplus
