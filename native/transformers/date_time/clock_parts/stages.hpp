#pragma once

#include <pybind11/pybind11.h>

#include "common/dates/date_column.hpp"

namespace ql::clock_parts {

namespace py = pybind11;

// Declares the stage class of `stage` (named as in stage_class_name) in `m`:
// a LeanFieldStage whose constructor hands the base a new one-column function.
void register_stage(py::module_& m, dates::DateStage stage);

}  // namespace ql::clock_parts
