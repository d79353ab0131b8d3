// Per-group statistics of a value column, given each row's group (-1: the
// row belongs to no group). Each follows the arithmetic of the group-by
// routines of the frame library row by row, so results agree to the last bit:
// missing values (NaN) are skipped, a group without values gets NaN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/column_view.hpp"

namespace ql::kernels {

std::vector<std::int64_t> group_count(const std::int64_t* codes, std::size_t n, std::size_t groups);

// Compensated (Kahan) running sum divided by the count of values.
std::vector<double> group_mean(const std::int64_t* codes, Column<double> values, std::size_t groups);

// Welford's running variance with one delta degree of freedom; a group with
// fewer than two values gets NaN. Overflowing values can make it negative.
std::vector<double> group_variance(const std::int64_t* codes, Column<double> values, std::size_t groups);

// The square root of group_variance.
std::vector<double> group_std(const std::int64_t* codes, Column<double> values, std::size_t groups);

// The middle value, or the mean (a + b) / 2 of the two middle values; of the
// zeros -0.0 and 0.0, the one the frame library's own selection finds in the
// middle. With `from_zero`, the middle values are summed onto 0.0 before the
// division, as NumPy's mean sums them: a zero sum is then +0.0.
// Finding the zero that the library finds can take time quadratic in a
// group's size: it polls for a stop (kernels/interrupt.hpp), and `codes` and
// `values` are read before the first poll only.
std::vector<double> group_median(const std::int64_t* codes, Column<double> values, std::size_t groups,
                                 bool from_zero = false);

std::vector<double> group_min(const std::int64_t* codes, Column<double> values, std::size_t groups);
std::vector<double> group_max(const std::int64_t* codes, Column<double> values, std::size_t groups);
// Integer values are never missing; every group holds at least one row.
std::vector<std::int64_t> group_min(const std::int64_t* codes, Column<std::int64_t> values, std::size_t groups);
std::vector<std::int64_t> group_max(const std::int64_t* codes, Column<std::int64_t> values, std::size_t groups);

}  // namespace ql::kernels
