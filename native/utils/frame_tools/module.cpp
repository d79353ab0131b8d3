// quarn_libs.utils.frame_tools: NumPy type-name lists and small data-frame helpers.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "utils/frame_tools/frame_tools.hpp"

QL_MODULE(frame_tools, m) {
  using namespace ql::frame_tools;
  m.attr("np") = py::module_::import("numpy");
  m.attr("random") = py::module_::import("random");

  // Every method is bound as static with the parameter names listed here, so callers may pass cat,
  // col, df, proposed_name and existing_name_list by keyword. finish() completes the class.
  ql::Class(m, "FrameTools")
      .static_method("NumericDataTypes", &FrameTools::NumericDataTypes, {})
      .static_method("IntDataTypes", &FrameTools::IntDataTypes, {})
      .static_method("FloatDataTypes", &FrameTools::FloatDataTypes, {})
      .static_method("get_basic_types", &FrameTools::get_basic_types, {"cat"})
      .static_method("replace_nan_and_inf", &FrameTools::replace_nan_and_inf, {"col"})
      .static_method("all_feats_numeric", &FrameTools::all_feats_numeric, {"df"})
      .static_method("get_unique_column_name", &FrameTools::get_unique_column_name,
                     {"proposed_name", "existing_name_list"})
      .finish();
}
