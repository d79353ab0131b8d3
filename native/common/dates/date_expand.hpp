// The expansion of date columns into calendar parts and timestamps, one
// date-part stage per applied option, shared by the aggregation driver and the
// date transformer (which also names missing-value markers to read as missing).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql::dates {

namespace py = pybind11;

struct Expansion {
  py::object array;    // the expanded array (the caller's X when nothing was applied)
  py::object headers;  // the header list made by this call
  size_t generated = 0;  // columns the applied stages appended, last in the array
  Py_ssize_t width = 0;   // the expanded array's columns
  // With `constancy_only`, where every date column was read natively: for
  // each generated column, whether it is not constant (as the kernels'
  // constant-column test answers with missing dates as missing), and `array`
  // is None, never built. Empty when the array was built.
  std::vector<std::uint8_t> not_constant;
};

// `markers`: None, or texts (and values) read as missing dates.
Expansion expand_dates(py::object X, py::object date_column_indices, py::object options,
                       py::object delete_source_columns, py::object column_headers_list,
                       py::object one_timestamp_type_flag, py::object float32_processing_flag,
                       py::handle markers, bool constancy_only = false);

}  // namespace ql::dates
