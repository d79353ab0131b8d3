// class FrameTools, static methods only, as module.cpp attaches them
// (frame_tools.cpp).
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge::FrameTools {

py::list NumericDataTypes();
py::list IntDataTypes();
py::list FloatDataTypes();
py::object get_basic_types(py::object cat);
py::object replace_nan_and_inf(py::object col);
bool all_feats_numeric(py::object df);
py::object get_unique_column_name(py::object proposed_name, py::object existing_name_list);
py::dict get_json_for_name(py::object name);
py::list build_json_objects(py::object names, py::object name_to_json_map);

}  // namespace ql::feature_forge::FrameTools
