// Per-group statistics of a column of numbers held as interpreter objects
// (floats, integers, flags, None), with the arithmetic the frame library
// applies to such a column, which is not that of a float column:
//
// - the mean sums each group's objects in row order as the interpreter adds
//   them (integers exactly, a float and an integer as two floats), a missing
//   value counting as the integer 0, and divides by the count of values;
// - the extremes compare the objects in row order, keeping the earlier of two
//   equal ones (so 1 and 1.0 give whichever came first), a missing value
//   standing in as the infinity that never wins;
// - the median and the standard deviation read the column as floats first,
//   so the float kernels of group_stats serve them on `NumberObjects::floats`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/row_buffer.hpp"

namespace ql::kernels {

// One column as the kernels read it: per row its value and kind.
struct NumberObjects {
  enum Kind : std::uint8_t { Missing = 0, Float = 1, Integer = 2 };
  // Per row the value as a float (an integer correctly rounded, as the
  // interpreter converts it); NaN where missing.
  RowVector<double> floats;
  // Per row the kind, kept only for a column that holds both floats and
  // integers; otherwise a row's float tells it.
  RowVector<std::uint8_t> kinds;
  // Per row the integer (a flag as 0 or 1), kept only when one of them is
  // beyond 2^53 in magnitude (a float may not hold it exactly); `floats`
  // holds the others exactly.
  RowVector<std::int64_t> integers;
  bool any_float = false;
  bool any_integer = false;
  bool any_missing = false;
  bool any_flag = false;
  bool any_wide_integer = false;

  std::size_t size() const { return floats.size(); }
  Kind kind(std::size_t row) const {
    if (!kinds.empty()) return static_cast<Kind>(kinds[row]);
    if (floats[row] != floats[row]) return Missing;
    return any_integer ? Integer : Float;
  }
  std::int64_t integer(std::size_t row) const {
    return integers.empty() ? static_cast<std::int64_t>(floats[row]) : integers[row];
  }
};

// The mean per group; `exact` turns false (and the result is not to be used)
// when a group's integer sum leaves the int64 range.
std::vector<double> group_mean_of_objects(const std::int64_t* codes, const NumberObjects& values,
                                          std::size_t groups, bool& exact);

// Whether every group holds a value (the frame library warns on the median
// of a group that holds none).
bool every_group_has_a_value(const std::int64_t* codes, const NumberObjects& values, std::size_t groups);

// The smallest (`smallest`) or largest object per group: its kind (Missing
// when the group holds no value) and value.
struct ObjectExtremes {
  std::vector<std::uint8_t> kinds;
  std::vector<double> floats;
  std::vector<std::int64_t> integers;
};
// Compares integers with floats as floats: for columns without integers
// beyond 2^53 where a float or a missing value is present.
ObjectExtremes group_extreme_of_objects(const std::int64_t* codes, const NumberObjects& values, std::size_t groups,
                                        bool smallest);

}  // namespace ql::kernels
