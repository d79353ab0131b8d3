#include "kernels/group_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "kernels/interrupt.hpp"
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

// The k-th smallest of a[0..n), as the frame library's median selects it: a
// partition around the value at position k, moving from both ends and
// swapping every pair not below and not above it (equal values too), then
// narrowing to the side that holds k. Equal values may change places, so
// which of -0.0 and 0.0 ends at k depends on these very steps, and the two
// middles of an even count are selected one after the other on the values
// as the first selection left them (the library's answers, bit for bit, on
// every order of signed zeros we put to it).
// Some orders make each partition set aside a single value, so the
// selection takes time quadratic in n: it polls for a stop once per
// partition, and reads nothing but a[0..n) after a poll.
double kth_smallest_in_place(double* a, std::ptrdiff_t n, std::ptrdiff_t k, StopPoll& poll) {
  std::ptrdiff_t l = 0, m = n - 1;
  while (l < m) {
    poll(static_cast<std::size_t>(m - l + 1));
    const double x = a[k];
    std::ptrdiff_t i = l, j = m;
    // a[k] (or what a swap puts in its place) stops both scans inside [l, m].
    do {
      while (a[i] < x) ++i;
      while (x < a[j]) --j;
      if (i <= j) std::swap(a[i++], a[j--]);
    } while (i <= j);
    if (j < k) l = i;
    if (k < i) m = j;
  }
  return a[k];
}

// Whether every middle value of a[0..n) (one for an odd n, two for an even
// one) is a zero: only then can the sign of the median depend on which zero
// a selection finds.
bool middles_are_zeros(const double* a, std::size_t n) {
  std::size_t below = 0, zeros = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] < 0)
      ++below;
    else if (a[i] == 0)
      ++zeros;
  }
  return below <= (n - 1) / 2 && n / 2 < below + zeros;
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
  // Each group's values in row order, and which zeros it holds (1: -0.0, 2: 0.0).
  RowVector<double> sorted(start[groups]);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  std::vector<std::uint8_t> zeros(groups, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (codes[i] < 0 || std::isnan(v)) continue;
    const std::size_t g = at(codes[i]);
    sorted[fill[g]++] = v;
    if (v == 0) zeros[g] = static_cast<std::uint8_t>(zeros[g] | (std::signbit(v) ? 1 : 2));
  }
  // From here on only the copy in `sorted` is read: a poll may run a signal
  // handler that resizes or frees the caller's arrays.
  StopPoll poll(std::size_t{1} << 14);
  std::vector<double> out(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    double* first = sorted.data() + start[g];
    const std::size_t size = start[g + 1] - start[g];
    if (size == 0) {
      out[g] = kNaN;
      continue;
    }
    // Only a group holding both zeros can tell selections apart, and then
    // only by the sign of a zero median; summed onto 0.0, that sign is lost.
    // The counting pass leaves the values in row order, which the library's
    // selection needs.
    if (zeros[g] == 3 && !from_zero && middles_are_zeros(first, size)) {
      const auto count = static_cast<std::ptrdiff_t>(size);
      const double upper = kth_smallest_in_place(first, count, count / 2, poll);
      out[g] = size % 2 == 1 ? upper : (upper + kth_smallest_in_place(first, count, count / 2 - 1, poll)) / 2;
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
