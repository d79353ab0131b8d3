// Column checks that hand their column to a predicate of col_checks, to the
// date test or to the value-kind inference, and shape the answer.
#include "common/pyinterop.hpp"
#include "utils/prep_kernels/fcplus_members.hpp"
#include "utils/prep_kernels/fcplus_values.hpp"

namespace ql::prep_kernels::FCplus {

using fcplus_interop::fc;

bool first_value_is_text(const py::object& dfc) {
  py::object first = dfc.attr("values")[py::make_tuple(0, 0)];
  return PyUnicode_Check(first.ptr());
}

py::object is_column_datetime(const py::object& column) { return globals("numpy_is_column_datetime")(column); }

py::object is_column_constant(const py::object& dfc) { return fc().attr("is_constant")(dfc); }

py::object is_column_string_in_datetime_format(const py::object& column) {
  return fc().attr("is_string_in_datetime_format")(column);
}

py::object is_column_epoch(const py::object& column) { return fc().attr("is_epoch")(column); }

py::object is_column_longitude(const py::object& column, const py::object& name) {
  return fc().attr("is_longitude")(column, name);
}

py::object is_column_latitude(const py::object& column, const py::object& name) {
  return fc().attr("is_latitude")(column, name);
}

py::object is_column_distance(const py::object& column) { return fc().attr("is_distance")(column); }

// A column whose first value is a text is never positive, a timestamp, ...:
// the predicate is not asked.
py::object is_column_positive(const py::object& dfc) {
  if (first_value_is_text(dfc)) return py::bool_(false);
  return fc().attr("is_positive")(dfc).attr("bool")();
}

py::object is_column_non_negative(const py::object& dfc) {
  if (first_value_is_text(dfc)) return py::bool_(false);
  return fc().attr("is_non_negative")(dfc).attr("bool")();
}

py::object is_column_not_all_non_negative(const py::object& dfc) {
  if (first_value_is_text(dfc)) return py::bool_(false);
  return fc().attr("is_not_all_non_negative")(dfc);
}

py::object is_column_lt80pc_unique_int(const py::object& dfc) {
  if (first_value_is_text(dfc)) return py::bool_(false);
  return fc().attr("is_lt80pc_unique_int")(dfc);
}

py::object is_column_timestamp(const py::object& series) {
  if (first_value_is_text(series)) return py::bool_(false);
  py::object common = py::module_::import("pandas").attr("core").attr("dtypes").attr("common");
  py::object datetime_ns = common.attr("is_datetime64_ns_dtype")(series);
  py::object timedelta_ns = common.attr("is_timedelta64_ns_dtype")(series);
  PyObject* either = PyNumber_Or(datetime_ns.ptr(), timedelta_ns.ptr());
  if (!either) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(either);
}

bool is_column_missing(const py::object& column, const py::object& markers) {
  auto [found, kind] = fcplus_interop::whatis(column, fcplus_interop::default_markers(markers));
  return truth(found);
}

bool is_column_string(const py::object& column, const py::object& markers) {
  auto [found, kind] = fcplus_interop::whatis(column, fcplus_interop::default_markers(markers));
  return truth(rich_compare(kind, py::str("char_str"), Py_EQ));
}

bool is_column_not_categorical(const py::object& dfc, const py::object& markers) {
  return !truth(
      fcplus_interop::fcplus().attr("is_column_categorical")(dfc, py::arg("missing_values_reference_list") = markers));
}

// Categorical with more than two categories. A null entry is not a category
// when a null marker is in force (the markers given, or the default ones);
// other markers present in the column count among the distinct values.
py::object is_column_categorical_mult_cats(const py::object& dfc, const py::object& markers) {
  py::object answer =
      fcplus_interop::fcplus().attr("is_column_categorical")(dfc, py::arg("missing_values_reference_list") = markers);
  if (!truth(answer)) return answer;
  const bool skip_nulls = fcplus_interop::holds_null(fcplus_interop::default_markers(markers));
  return py::bool_(fcplus_interop::distinct_count(dfc, skip_nulls) > 2);
}

}  // namespace ql::prep_kernels::FCplus
