// The Gini sum of actual values ranked by prediction, largest prediction
// first, ties in input order (NaN predictions last): the sum of the running
// totals over the grand total, less (n + 1) / 2, over n.
#pragma once

#include <cstddef>

namespace ql::kernels {

// Strides count elements; `block` is the NumPy buffer size that NumPy's own
// sums would use, so the result is the one the NumPy formulation gives.
// Returns false, leaving `*out` unset, when that formulation would meet a
// floating-point condition NumPy reports (a division by zero, an overflow,
// an invalid operation: no rows, non-finite actual values, a total of zero,
// sums beyond the double range): the caller leaves those inputs to NumPy,
// so that its warnings or errors are the caller's to see.
bool gini(const double* actual, std::ptrdiff_t actual_stride, const double* pred, std::ptrdiff_t pred_stride,
          std::ptrdiff_t n, std::ptrdiff_t block, double* out);

}  // namespace ql::kernels
