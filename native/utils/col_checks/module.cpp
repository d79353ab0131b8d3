// quarn_libs.utils.col_checks: predicates on one column of data.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "utils/col_checks/col_checks.hpp"

QL_MODULE(col_checks, m) {
  using namespace ql::col_checks;
  ql::import_names(m, "quarn_libs.utils.frame_tools", {"FrameTools"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");

  ql::def(m, "is_positive", {"dfc"}, [](const ql::Args& a) { return is_positive(a[0]); });
  ql::def(m, "is_non_negative", {"dfc"}, [](const ql::Args& a) { return is_non_negative(a[0]); });
  ql::def(m, "is_not_all_non_negative", {"dfc"}, [](const ql::Args& a) { return is_not_all_non_negative(a[0]); });
  ql::def(m, "is_categorical", {"dfc"}, [](const ql::Args& a) { return is_categorical(a[0]); });
  ql::def(m, "is_lt80pc_unique_int", {"dfc"}, [](const ql::Args& a) { return is_lt80pc_unique_int(a[0]); });
  ql::def(m, "is_constant", {"dfc"}, [](const ql::Args& a) { return is_constant(a[0]); });
  ql::def(m, "is_categorical_mult_cats", {"dfc"}, [](const ql::Args& a) { return is_categorical_mult_cats(a[0]); });
  ql::def(m, "is_not_categorical", {"dfc"}, [](const ql::Args& a) { return is_not_categorical(a[0]); });
  ql::def(m, "is_string_in_datetime_format", {"column"},
          [](const ql::Args& a) { return is_string_in_datetime_format(a[0]); });
  ql::def(m, "is_epoch", {"column"}, [](const ql::Args& a) { return is_epoch(a[0]); });
  ql::def(m, "is_longitude", {"column", {"name", py::none()}},
          [](const ql::Args& a) { return is_longitude(a[0], a[1]); });
  ql::def(m, "is_latitude", {"column", {"name", py::none()}},
          [](const ql::Args& a) { return is_latitude(a[0], a[1]); });
  ql::def(m, "is_distance", {"column"}, [](const ql::Args& a) { return is_distance(a[0]); });
}
