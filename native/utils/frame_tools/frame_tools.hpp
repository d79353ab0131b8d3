// class FrameTools: NumPy type-name lists and small data-frame helpers, all
// static methods, in the order of the class body.
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::frame_tools {

namespace py = pybind11;

struct FrameTools {
  static py::list NumericDataTypes();
  static py::list IntDataTypes();
  static py::list FloatDataTypes();
  static py::object get_basic_types(const py::object& cat);
  static py::object replace_nan_and_inf(const py::object& col);
  static bool all_feats_numeric(const py::object& df);
  static py::object get_unique_column_name(const py::object& proposed_name, const py::object& existing_name_list);
};

}  // namespace ql::frame_tools
