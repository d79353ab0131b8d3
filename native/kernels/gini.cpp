#include "kernels/gini.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "kernels/numpy_sum.hpp"

namespace ql::kernels {

bool gini(const double* actual, std::ptrdiff_t actual_stride, const double* pred, std::ptrdiff_t pred_stride,
          std::ptrdiff_t n, std::ptrdiff_t block, double* out) {
  if (n <= 0) return false;
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (!std::isfinite(actual[i * actual_stride])) return false;
  std::vector<double> key(static_cast<size_t>(n));
  for (std::ptrdiff_t i = 0; i < n; ++i) key[i] = -1.0 * pred[i * pred_stride];
  std::vector<std::ptrdiff_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Ascending negated prediction with NaN last, as NumPy sorts; stability
  // keeps equal predictions in row order.
  std::stable_sort(order.begin(), order.end(), [&key](std::ptrdiff_t a, std::ptrdiff_t b) {
    const double ka = key[a], kb = key[b];
    if (std::isnan(kb)) return !std::isnan(ka);
    return ka < kb;
  });
  std::vector<double> sorted(static_cast<size_t>(n)), running(static_cast<size_t>(n));
  double acc = 0.;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    sorted[i] = actual[order[i] * actual_stride];
    acc = i == 0 ? sorted[i] : acc + sorted[i];
    running[i] = acc;
  }
  // With finite values, every condition NumPy would report shows in these:
  // an overflowing running total makes the sum of running totals infinite.
  const double total = numpy_sum(sorted.data(), n, 1, block);
  const double running_sum = numpy_sum(running.data(), n, 1, block);
  if (!std::isfinite(total) || total == 0. || !std::isfinite(running_sum)) return false;
  double gini_sum = running_sum / total;
  if (!std::isfinite(gini_sum)) return false;
  gini_sum -= (static_cast<double>(n) + 1) / 2.;
  *out = gini_sum / static_cast<double>(n);
  return true;
}

}  // namespace ql::kernels
