// The expansion of date columns into calendar parts and timestamps, one
// date-part stage per applied option, shared by the aggregation driver and the
// date transformer (which also names missing-value markers to read as missing).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace ql::dates {

namespace py = pybind11;

struct Expansion {
  py::object array;    // the expanded array (the caller's X when nothing was applied)
  py::object headers;  // the header list made by this call
  size_t generated = 0;  // columns the applied stages appended, last in the array
};

// `markers`: None, or texts (and values) read as missing dates.
Expansion expand_dates(py::object X, py::object date_column_indices, py::object options,
                       py::object delete_source_columns, py::object column_headers_list,
                       py::object one_timestamp_type_flag, py::object float32_processing_flag,
                       py::handle markers);

}  // namespace ql::dates
