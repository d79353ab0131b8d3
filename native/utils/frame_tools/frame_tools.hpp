#pragma once

#include <pybind11/pybind11.h>

namespace ql::frame_tools {

namespace py = pybind11;

py::list int_data_types();
py::list float_data_types();
py::list numeric_data_types();
py::object get_basic_types(const py::object& cat);
py::object replace_nan_and_inf(const py::object& col);
bool all_feats_numeric(const py::object& df);
py::object get_unique_column_name(const py::object& proposed_name, const py::object& existing_name_list);

}  // namespace ql::frame_tools
