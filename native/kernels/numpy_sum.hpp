// The float64 sum exactly as NumPy's add.reduce computes it: pairwise
// summation inside blocks of the ufunc buffer size, the blocks added in
// order. Results are bit-for-bit NumPy's, so native scorers agree with
// NumPy-based ones to the last digit.
#pragma once

#include <cstddef>

namespace ql::kernels {

// `stride` counts elements, not bytes; `block` is numpy.getbufsize().
double numpy_sum(const double* data, std::ptrdiff_t n, std::ptrdiff_t stride, std::ptrdiff_t block);

}  // namespace ql::kernels
