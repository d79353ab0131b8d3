// quarn_libs.utils.frame_tools: NumPy type-name lists and small data-frame helpers.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "utils/frame_tools/frame_tools.hpp"

QL_MODULE(frame_tools, m) {
  using namespace ql::frame_tools;
  m.attr("np") = py::module_::import("numpy");
  m.attr("random") = py::module_::import("random");

  ql::Class(m, "FrameTools")
      .static_method("NumericDataTypes", {}, [](const ql::Args&) { return numeric_data_types(); })
      .static_method("IntDataTypes", {}, [](const ql::Args&) { return int_data_types(); })
      .static_method("FloatDataTypes", {}, [](const ql::Args&) { return float_data_types(); })
      .static_method("get_basic_types", {"cat"}, [](const ql::Args& a) { return get_basic_types(a[0]); })
      .static_method("replace_nan_and_inf", {"col"}, [](const ql::Args& a) { return replace_nan_and_inf(a[0]); })
      .static_method("all_feats_numeric", {"df"}, [](const ql::Args& a) { return all_feats_numeric(a[0]); })
      .static_method("get_unique_column_name", {"proposed_name", "existing_name_list"},
                     [](const ql::Args& a) { return get_unique_column_name(a[0], a[1]); })
      .finish();
}
