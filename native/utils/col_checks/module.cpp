// quarn_libs.utils.col_checks: predicates on one column of data.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "utils/col_checks/col_checks.hpp"

QL_MODULE(col_checks, m) {
  using namespace ql::col_checks;
  const py::object None = py::none();
  // FrameTools is placed in this module's namespace because the checks look it up through globals
  // on each call to read its type-name lists.
  ql::import_names(m, "quarn_libs.utils.frame_tools", {"FrameTools"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");

  ql::def(m, "is_positive", is_positive, {"dfc"});
  ql::def(m, "is_non_negative", is_non_negative, {"dfc"});
  // This check, like the two after is_categorical, calls its helper through the module's globals.
  // Rebinding is_non_negative or is_categorical on the module therefore changes their answers.
  ql::def(m, "is_not_all_non_negative", is_not_all_non_negative, {"dfc"});
  ql::def(m, "is_categorical", is_categorical, {"dfc"});
  ql::def(m, "is_lt80pc_unique_int", is_lt80pc_unique_int, {"dfc"});
  ql::def(m, "is_constant", is_constant, {"dfc"});
  ql::def(m, "is_categorical_mult_cats", is_categorical_mult_cats, {"dfc"});
  ql::def(m, "is_not_categorical", is_not_categorical, {"dfc"});
  ql::def(m, "is_string_in_datetime_format", is_string_in_datetime_format, {"column"});
  ql::def(m, "is_epoch", is_epoch, {"column"});
  // name defaults to None, so a caller may omit it and have the column's own name tested.
  ql::def(m, "is_longitude", is_longitude, {"column", {"name", None}});
  ql::def(m, "is_latitude", is_latitude, {"column", {"name", None}});
  ql::def(m, "is_distance", is_distance, {"column"});
}
