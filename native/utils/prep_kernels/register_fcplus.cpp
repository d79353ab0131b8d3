// class FCplus: the column-kind and dataset-kind checks, static methods only,
// in the order of the class body.
#include "utils/prep_kernels/register_fcplus.hpp"

#include "common/pyclass.hpp"
#include "utils/prep_kernels/fcplus_members.hpp"

namespace ql::prep_kernels {

// Defines FCplus on module m as a chain of static methods, each bound to its FCplus member with a
// parameter list. A bare string is a required parameter, a {name, value} pair gives a default,
// Param(...).annotated adds an annotation and returns(...) adds a return annotation. The defaults
// here are uni_max 100, uni_ratio 0.1 and exclude_missing_class_flag True, plus None for every
// markers parameter, for X of is_dataset_for_classification and for name of the longitude and
// latitude checks.
void register_fcplus(py::module_& m) {
  using ql::Param;
  using ql::returns;
  // One None object, shared by every default that is None.
  const py::object none = py::none();
  // The name of the markers parameter, spelled once for the many methods that take it with a None
  // default.
  const char* markers = "missing_values_reference_list";
  // Annotations the class body declares (stored, never enforced).
  const py::object ndarray = py::module_::import("numpy").attr("ndarray");
  // A borrowed handle on the bool type, used only as the return annotation of the boolean checks.
  const py::object boolean = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));

  // Methods are added in the order of the class body. check_statistics takes seven required
  // parameters and no defaults, while is_column_categorical, is_numerical and the dataset checks
  // annotate X or y as ndarray, and most of them annotate their result as bool.
  ql::Class(m, "FCplus")
      .static_method("is_column_datetime", &FCplus::is_column_datetime, {"column"})
      .static_method("is_num_column_categorical", &FCplus::is_num_column_categorical,
                     {"dfc", {"uni_max", py::int_(100)}, {"uni_ratio", py::float_(0.1)}})
      .static_method("is_column_categorical", &FCplus::is_column_categorical,
                     {Param("y").annotated(ndarray), {markers, none}, returns(boolean)})
      .static_method("find_categorical_columns", &FCplus::find_categorical_columns,
                     {Param("X").annotated(ndarray), {markers, none}})
      .static_method("is_numerical", &FCplus::is_numerical,
                     {Param("y").annotated(ndarray), {markers, none}, returns(boolean)})
      .static_method("find_numerical_columns", &FCplus::find_numerical_columns,
                     {Param("X").annotated(ndarray), {markers, none}})
      .static_method("is_dataset_for_classification", &FCplus::is_dataset_for_classification,
                     {Param("y").annotated(ndarray), Param("X", none).annotated(ndarray), {markers, none},
                      returns(boolean)})
      .static_method("is_dataset_preprocessed", &FCplus::is_dataset_preprocessed,
                     {Param("X").annotated(ndarray), {markers, none}, returns(boolean)})
      .static_method("is_dataset_missing", &FCplus::is_dataset_missing,
                     {Param("X").annotated(ndarray), {markers, none}, returns(boolean)})
      .static_method("get_dataset_missing_columns", &FCplus::get_dataset_missing_columns,
                     {Param("X").annotated(ndarray), {markers, none}})
      .static_method("is_dataset_numeric", &FCplus::is_dataset_numeric,
                     {Param("X").annotated(ndarray), {markers, none}, returns(boolean)})
      .static_method("get_dataset_non_numeric_columns", &FCplus::get_dataset_non_numeric_columns,
                     {Param("X").annotated(ndarray), {markers, none}})
      .static_method("check_statistics", &FCplus::check_statistics,
                     {"dfc", "mean_value", "std_value", "min_value", "max_value", "num_stds",
                      "unit_factors_list"})
      .static_method("is_column_missing", &FCplus::is_column_missing,
                     {"column", {markers, none}, returns(boolean)})
      .static_method("is_column_sex", &FCplus::is_column_sex, {"dfc"})
      .static_method("is_column_height", &FCplus::is_column_height, {"dfc"})
      .static_method("is_column_weight", &FCplus::is_column_weight, {"dfc"})
      .static_method("is_column_age", &FCplus::is_column_age, {"dfc", {markers, none}})
      .static_method("is_column_timestamp", &FCplus::is_column_timestamp, {"series"})
      .static_method("is_column_positive", &FCplus::is_column_positive, {"dfc", returns(boolean)})
      .static_method("is_column_non_negative", &FCplus::is_column_non_negative, {"dfc"})
      .static_method("is_column_not_all_non_negative", &FCplus::is_column_not_all_non_negative, {"dfc"})
      .static_method("is_column_lt80pc_unique_int", &FCplus::is_column_lt80pc_unique_int, {"dfc"})
      .static_method("is_column_constant", &FCplus::is_column_constant, {"dfc"})
      .static_method("is_column_categorical_mult_cats", &FCplus::is_column_categorical_mult_cats,
                     {"dfc", {markers, none}})
      .static_method("is_column_not_categorical", &FCplus::is_column_not_categorical,
                     {"dfc", {markers, none}})
      .static_method("is_column_string", &FCplus::is_column_string, {"column", {markers, none}})
      .static_method("is_column_string_in_datetime_format", &FCplus::is_column_string_in_datetime_format,
                     {"column"})
      .static_method("is_column_epoch", &FCplus::is_column_epoch, {"column"})
      .static_method("is_column_longitude", &FCplus::is_column_longitude, {"column", {"name", none}})
      .static_method("is_column_latitude", &FCplus::is_column_latitude, {"column", {"name", none}})
      .static_method("is_column_distance", &FCplus::is_column_distance, {"column"})
      .static_method("getClasses", &FCplus::getClasses,
                     {Param("y").annotated(ndarray), {"exclude_missing_class_flag", py::bool_(true)},
                      {markers, none}})
      .finish();
}

}  // namespace ql::prep_kernels
