/*
 * Computes the rounded step and the value count for evenly spaced integers over a range, and
 * refuses steps that are not finite or are oversized.
 */
#include "kernels/uniform_integers.hpp"

#include <cmath>

namespace ql::kernels {

namespace {
constexpr double kStepLimit = 4611686018427387904.0;  // 2^62

// Half to even, written out so that the floating-point rounding mode cannot change it.
double round_half_even(double x) {
  double r = std::round(x);
  // At an exact tie this rounds to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  if (std::fabs(x - r) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}
}  // namespace

bool uniform_integers_step(std::int64_t rmin, std::int64_t rmax, double size, std::int64_t& step) {
  const double width = static_cast<double>(2 + rmax - rmin);
  const double quotient = width / size;
  if (!std::isfinite(quotient)) return false;
  const double rounded = round_half_even(quotient);
  if (std::fabs(rounded) >= kStepLimit) return false;
  step = static_cast<std::int64_t>(rounded);
  if (step == 0) step = 1;
  return true;
}

std::int64_t uniform_integers_count(std::int64_t rmin, std::int64_t rmax, std::int64_t step) {
  const std::int64_t stop = rmax + 1;
  // This is a ceiling division: rmin 0, rmax 9 and step 3 give stop 10 and (10-0-1)/3+1 = 4
  // values.
  if (step > 0 && rmin < stop) return (stop - rmin - 1) / step + 1;
  if (step < 0 && rmin > stop) return (rmin - stop - 1) / (-step) + 1;
  return 0;
}

}  // namespace ql::kernels
