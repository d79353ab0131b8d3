// Distinct values of a run of numbers, ordered and counted as NumPy's unique
// orders and counts them, without sorting the whole run: values are hashed
// and only the distinct ones sorted; a run that turns out to hold mostly
// distinct values is radix-sorted instead. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql::kernels::distinct {

// The groups of equal values, in ascending order of value. Positions count in
// the run given (0 .. n-1).
struct Groups {
  std::vector<std::int64_t> rep;      // representative position: the group's first occurrence
  std::vector<std::int64_t> counts;   // entries per group
  std::vector<std::int64_t> inverse;  // per entry, the rank of its group (when asked for)
  // Two entries of one group differ in representation (-0.0 and 0.0, or the
  // tags given differ): which of them NumPy's unstable sort puts first is not
  // determined by the values.
  bool ambiguous = false;
};

// A number as a 64-bit key whose unsigned order is the numeric order.
inline std::uint64_t order_key(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }
inline std::uint64_t order_key(std::uint64_t v) { return v; }
std::uint64_t order_key(double v);

// Signed integers (widened to int64), unsigned integers (as uint64) and
// doubles without NaN. `tags` (optional, one per value) marks the kind of
// object a value came from; values that compare equal but carry different
// tags make the grouping ambiguous; with `give_up_when_ambiguous` the work
// stops there (only `ambiguous` is then meaningful).
void group_ints(const std::vector<std::int64_t>& values, bool want_inverse, Groups& out);
void group_uints(const std::vector<std::uint64_t>& values, bool want_inverse, Groups& out);
void group_doubles(const std::vector<double>& values, const std::vector<std::uint8_t>* tags, bool want_inverse,
                   bool give_up_when_ambiguous, Groups& out);

// Stable sort of (key, payload) pairs by key, least significant byte first;
// bytes that every key shares are skipped.
void radix_sort(std::vector<std::uint64_t>& keys, std::vector<std::int64_t>& payload);

// Fixed-width UCS4 texts (NumPy's 'U' dtype): `width` code points per entry,
// zero-padded; order is code-point order.
void group_ucs4(const std::uint32_t* data, std::size_t n, std::size_t width, std::ptrdiff_t stride_units,
                bool want_inverse, Groups& out);

}  // namespace ql::kernels::distinct
