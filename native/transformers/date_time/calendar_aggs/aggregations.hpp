#pragma once

#include <pybind11/pybind11.h>

namespace ql::calendar_aggs {

namespace py = pybind11;

// Returns (expanded array, header list); see the module's documentation of options.
py::tuple apply_date_aggregations(py::object X, py::object date_column_indices, py::object options,
                                  py::object delete_source_columns, py::object column_headers_list,
                                  py::object one_timestamp_type_flag, py::object float32_processing_flag);

}  // namespace ql::calendar_aggs
