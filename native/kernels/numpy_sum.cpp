/*
 * Sums a strided run of doubles in NumPy's order: pairwise trees inside each block of `block`
 * elements, the block results added left to right.
 */
#include "kernels/numpy_sum.hpp"

namespace ql::kernels {

namespace {

// Unrolled by eight below 128 values, split in halves on multiples of eight above.
double pairwise(const double* a, std::ptrdiff_t n, std::ptrdiff_t s) {
  if (n < 8) {
    double res = 0.;
    for (std::ptrdiff_t i = 0; i < n; ++i) res += a[i * s];
    return res;
  }
  if (n <= 128) {
    double r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j * s];
    std::ptrdiff_t i = 8;
    for (; i < n - (n % 8); i += 8)
      for (int j = 0; j < 8; ++j) r[j] += a[(i + j) * s];
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i * s];
    return res;
  }
  std::ptrdiff_t n2 = n / 2;
  // The split is rounded down to a multiple of eight: with n = 200, n2 = 100 becomes 96, giving
  // halves of 96 and 104.
  n2 -= n2 % 8;
  return pairwise(a, n2, s) + pairwise(a + n2 * s, n - n2, s);
}

}  // namespace

double numpy_sum(const double* data, std::ptrdiff_t n, std::ptrdiff_t stride, std::ptrdiff_t block) {
  // A block of 0 or less means one block over all n; with n = 0 it becomes 1, so the loop step is
  // never zero.
  if (block <= 0) block = n > 0 ? n : 1;
  double total = 0.;
  for (std::ptrdiff_t start = 0; start < n; start += block) {
    const std::ptrdiff_t len = n - start < block ? n - start : block;
    total += pairwise(data + start * stride, len, stride);
  }
  return total;
}

}  // namespace ql::kernels
