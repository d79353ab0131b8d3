// Zeroing of NaN and infinite entries in a strided float block of any rank.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels {

// Geometry of a strided block: `shape` and `strides` (in bytes) hold `ndim` entries.
struct StridedBlock {
  char* data;
  std::size_t ndim;
  const std::int64_t* shape;
  const std::int64_t* strides;
};

// Whether any entry is NaN, +inf or -inf. T is float or double.
template <class T>
bool any_nan_or_inf(const StridedBlock& block);

// Sets every NaN, +inf and -inf entry to 0; returns how many were set.
template <class T>
std::size_t zero_nan_and_inf(const StridedBlock& block);

}  // namespace ql::kernels
