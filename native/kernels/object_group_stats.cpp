/*
 * Computes per-group means and extremes of a column of number objects, and whether each group has
 * a value. Each function walks the rows once in order, skips rows with a negative group code, and
 * uses the code as an index into per-group vectors, so codes must lie below `groups`.
 */
#include "kernels/object_group_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ql::kernels {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(std::int64_t code) { return static_cast<std::size_t>(code); }

}  // namespace

std::vector<double> group_mean_of_objects(const std::int64_t* codes, const NumberObjects& values,
                                          std::size_t groups, bool& exact) {
  const std::size_t n = values.size();
  const double* floats = values.floats.data();
  std::vector<std::int64_t> seen(groups, 0);
  std::vector<double> sum(groups);
  std::vector<double> out(groups);
  exact = true;
  if (!values.any_integer) {
    // Floats alone: a missing value adds 0.0, and starting from -0.0 leaves
    // the first value as it is (-0.0 + x is x), as the sum starting from the
    // first object does.
    std::fill(sum.begin(), sum.end(), -0.0);
    for (std::size_t i = 0; i < n; ++i) {
      if (codes[i] < 0) continue;
      const double v = floats[i];
      const std::size_t g = at(codes[i]);
      const bool present = !std::isnan(v);
      seen[g] += present;
      sum[g] += present ? v : 0.0;
    }
    // Example: values 1.5, missing, 2.5 in one group give a sum of -0.0 + 1.5 + 0.0 + 2.5 = 4.0
    // and seen 2, so the mean is 2.0; a group with no present value gets NaN.
    for (std::size_t g = 0; g < groups; ++g) out[g] = seen[g] == 0 ? kNaN : sum[g] / static_cast<double>(seen[g]);
    return out;
  }
  if (!values.any_float) {
    // Integers alone (a missing value adds the integer 0): exact sums.
    std::vector<std::int64_t> whole(groups, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (codes[i] < 0) continue;
      const std::size_t g = at(codes[i]);
      const bool present = !std::isnan(floats[i]);
      seen[g] += present;
      // __builtin_add_overflow stores the wrapped sum and reports the overflow; skipping a missing
      // row is the same as adding the integer 0.
      if (present && __builtin_add_overflow(whole[g], values.integer(i), &whole[g])) exact = false;
    }
    for (std::size_t g = 0; g < groups; ++g)
      out[g] = seen[g] == 0 ? kNaN : static_cast<double>(whole[g]) / static_cast<double>(seen[g]);
    return out;
  }
  // The running sum is an integer until a float joins it.
  enum : std::uint8_t { Unstarted, Whole, Fractional };
  // Per group: Unstarted before any row, Whole while only integers or missing values came, and
  // Fractional once a float joined, after which everything is added to `sum` as floats.
  std::vector<std::uint8_t> state(groups, Unstarted);
  std::vector<std::int64_t> whole(groups, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] < 0) continue;
    const std::size_t g = at(codes[i]);
    const std::uint8_t kind = values.kind(i);
    seen[g] += kind != NumberObjects::Missing;
    if (kind == NumberObjects::Float) {
      const double v = floats[i];
      switch (state[g]) {
        case Unstarted: sum[g] = v; break;
        // Example: the integers 1 and 2, then the float 0.5, give whole = 3 and sum = 3.5; a later
        // integer 4 adds 4.0, making 7.5.
        case Whole: sum[g] = static_cast<double>(whole[g]) + v; break;
        default: sum[g] += v;
      }
      state[g] = Fractional;
      continue;
    }
    // A missing row enters as the integer 0, so it can move an Unstarted group to Whole without
    // counting in `seen`.
    const std::int64_t v = kind == NumberObjects::Integer ? values.integer(i) : 0;
    if (state[g] == Fractional) {
      sum[g] += static_cast<double>(v);
    } else {
      if (__builtin_add_overflow(whole[g], v, &whole[g])) exact = false;
      state[g] = Whole;
    }
  }
  for (std::size_t g = 0; g < groups; ++g) {
    // A Whole group converts its exact integer total once, at the end; a group of only missing
    // rows is Whole with a total of 0 but seen 0, so it gets NaN.
    const double total = state[g] == Whole ? static_cast<double>(whole[g]) : sum[g];
    out[g] = seen[g] == 0 ? kNaN : total / static_cast<double>(seen[g]);
  }
  return out;
}

bool every_group_has_a_value(const std::int64_t* codes, const NumberObjects& values, std::size_t groups) {
  std::vector<std::uint8_t> present(groups, 0);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (codes[i] >= 0) present[at(codes[i])] |= !std::isnan(values.floats[i]);
  return std::all_of(present.begin(), present.end(), [](std::uint8_t p) { return p != 0; });
}

ObjectExtremes group_extreme_of_objects(const std::int64_t* codes, const NumberObjects& values, std::size_t groups,
                                        bool smallest) {
  const std::size_t n = values.size();
  const double fill = smallest ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  ObjectExtremes out;
  out.kinds.assign(groups, NumberObjects::Missing);
  out.floats.assign(groups, kNaN);
  out.integers.assign(groups, 0);
  std::vector<std::uint8_t> started(groups, 0), present(groups, 0);
  const double* floats = values.floats.data();
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] < 0) continue;
    const std::size_t g = at(codes[i]);
    const std::uint8_t kind = values.kind(i);
    // A missing row takes the fill, +inf for the smallest and -inf for the largest, so any finite
    // value compared after it replaces it.
    const double v = kind == NumberObjects::Missing ? fill : floats[i];
    present[g] |= kind != NumberObjects::Missing;
    // Of two equal objects the earlier stays.
    if (started[g] && !(smallest ? v < out.floats[g] : v > out.floats[g])) continue;
    started[g] = 1;
    out.floats[g] = v;
    out.kinds[g] = kind == NumberObjects::Integer ? NumberObjects::Integer : NumberObjects::Float;
    if (kind == NumberObjects::Integer) out.integers[g] = values.integer(i);
  }
  // A group whose rows were all missing still holds a fill entry marked Float; it is reset here to
  // Missing and NaN.
  for (std::size_t g = 0; g < groups; ++g) {
    if (present[g]) continue;
    out.kinds[g] = NumberObjects::Missing;
    out.floats[g] = kNaN;
  }
  return out;
}

}  // namespace ql::kernels
