// Missing-value markers read as the float kernel's marks (kernels/
// float_mask.hpp), each marker matched alone as numpy_compute_missing_indicator
// matches it over a column of floats: a null (None, NaN) matches every NaN
// entry, a number the entries equal to it by the interpreter's set
// membership, a text nothing.
#pragma once

#include <pybind11/pybind11.h>

#include "kernels/float_mask.hpp"

namespace ql {

// Fills `marks` (made for the column's width) from markers that are an exact
// list or tuple of objects that run no code (plain_markers); false, `marks`
// then unusable, for any other markers or more numbers than the marks take.
bool plain_float_marks(pybind11::handle markers, kernels::FloatMarks& marks);

}  // namespace ql
