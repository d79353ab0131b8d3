#include "kernels/group_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "kernels/row_buffer.hpp"

namespace ql::kernels {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t at(std::int64_t code) { return static_cast<std::size_t>(code); }

// Asks for the per-group state of the row some rows ahead: with many groups
// the state lies outside the cache, and each row would wait for it in turn.
constexpr std::size_t kAhead = 16;
template <class... State>
void prefetch_ahead(const std::int64_t* codes, std::size_t i, std::size_t n, const State*... state) {
  if (i + kAhead >= n) return;
  const std::int64_t g = codes[i + kAhead];
  if (g >= 0) (__builtin_prefetch(state + g), ...);
}

}  // namespace

std::vector<std::int64_t> group_count(const std::int64_t* codes, std::size_t n, std::size_t groups) {
  std::vector<std::int64_t> count(groups, 0);
  for (std::size_t i = 0; i < n; ++i) {
    prefetch_ahead(codes, i, n, count.data());
    if (codes[i] >= 0) ++count[at(codes[i])];
  }
  return count;
}

std::vector<double> group_mean(const std::int64_t* codes, Column<double> values, std::size_t groups) {
  const std::size_t n = values.size;
  std::vector<double> sum(groups, 0.0), compensation(groups, 0.0);
  std::vector<std::int64_t> seen(groups, 0);
  for (std::size_t i = 0; i < n; ++i) {
    prefetch_ahead(codes, i, n, sum.data(), compensation.data(), seen.data());
    if (codes[i] < 0) continue;
    const double v = values[i];
    if (std::isnan(v)) continue;
    const std::size_t g = at(codes[i]);
    ++seen[g];
    // The compensation is not reset when it turns NaN (an infinite value),
    // so such a group's mean is NaN, as the frame library gives it.
    const double y = v - compensation[g];
    const double t = sum[g] + y;
    compensation[g] = t - sum[g] - y;
    sum[g] = t;
  }
  std::vector<double> out(groups);
  for (std::size_t g = 0; g < groups; ++g)
    out[g] = seen[g] == 0 ? kNaN : sum[g] / static_cast<double>(seen[g]);
  return out;
}

std::vector<double> group_variance(const std::int64_t* codes, Column<double> values, std::size_t groups) {
  const std::size_t n = values.size;
  std::vector<double> mean(groups, 0.0), squares(groups, 0.0);
  std::vector<std::int64_t> seen(groups, 0);
  for (std::size_t i = 0; i < n; ++i) {
    prefetch_ahead(codes, i, n, mean.data(), squares.data(), seen.data());
    if (codes[i] < 0) continue;
    const double v = values[i];
    if (std::isnan(v)) continue;
    const std::size_t g = at(codes[i]);
    ++seen[g];
    const double old_mean = mean[g];
    mean[g] += (v - old_mean) / static_cast<double>(seen[g]);
    squares[g] += (v - mean[g]) * (v - old_mean);
  }
  std::vector<double> out(groups);
  for (std::size_t g = 0; g < groups; ++g)
    out[g] = seen[g] <= 1 ? kNaN : squares[g] / static_cast<double>(seen[g] - 1);
  return out;
}

std::vector<double> group_std(const std::int64_t* codes, Column<double> values, std::size_t groups) {
  std::vector<double> out = group_variance(codes, values, groups);
  for (double& v : out) v = std::sqrt(v);
  return out;
}

std::vector<double> group_median(const std::int64_t* codes, Column<double> values, std::size_t groups,
                                 bool from_zero) {
  const double zero = from_zero ? 0.0 : -0.0;  // -0.0 + x is x
  const std::size_t n = values.size;
  // Counting sort of the non-missing values by group, then a selection per group.
  std::vector<std::size_t> start(groups + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (codes[i] >= 0 && !std::isnan(values[i])) ++start[at(codes[i]) + 1];
  for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
  RowVector<double> sorted(start[groups]);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i)
    if (codes[i] >= 0 && !std::isnan(values[i])) sorted[fill[at(codes[i])]++] = values[i];
  std::vector<double> out(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    double* first = sorted.data() + start[g];
    const std::size_t size = start[g + 1] - start[g];
    if (size == 0) {
      out[g] = kNaN;
      continue;
    }
    double* mid = first + size / 2;
    std::nth_element(first, mid, first + size);
    if (size % 2 == 1) {
      out[g] = *mid + zero;
    } else {
      const double lower = *std::max_element(first, mid);
      out[g] = ((*mid + lower) + zero) / 2;
    }
  }
  return out;
}

namespace {

template <class T, class Better>
std::vector<T> group_extreme(const std::int64_t* codes, Column<T> values, std::size_t groups, T start, Better better) {
  const std::size_t n = values.size;
  std::vector<T> best(groups, start);
  std::vector<std::int64_t> seen(groups, 0);
  for (std::size_t i = 0; i < n; ++i) {
    prefetch_ahead(codes, i, n, best.data(), seen.data());
    if (codes[i] < 0) continue;
    const T v = values[i];
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(v)) continue;
    }
    const std::size_t g = at(codes[i]);
    ++seen[g];
    if (better(v, best[g])) best[g] = v;
  }
  if constexpr (std::is_floating_point_v<T>) {
    for (std::size_t g = 0; g < groups; ++g)
      if (seen[g] == 0) best[g] = kNaN;
  }
  return best;
}

}  // namespace

std::vector<double> group_min(const std::int64_t* codes, Column<double> values, std::size_t groups) {
  return group_extreme(codes, values, groups, std::numeric_limits<double>::infinity(),
                       [](double v, double b) { return v < b; });
}
std::vector<double> group_max(const std::int64_t* codes, Column<double> values, std::size_t groups) {
  return group_extreme(codes, values, groups, -std::numeric_limits<double>::infinity(),
                       [](double v, double b) { return v > b; });
}
std::vector<std::int64_t> group_min(const std::int64_t* codes, Column<std::int64_t> values, std::size_t groups) {
  return group_extreme(codes, values, groups, std::numeric_limits<std::int64_t>::max(),
                       [](std::int64_t v, std::int64_t b) { return v < b; });
}
std::vector<std::int64_t> group_max(const std::int64_t* codes, Column<std::int64_t> values, std::size_t groups) {
  return group_extreme(codes, values, groups, std::numeric_limits<std::int64_t>::min(),
                       [](std::int64_t v, std::int64_t b) { return v > b; });
}

}  // namespace ql::kernels
