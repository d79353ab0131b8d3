// The first-axis index of every true entry of a boolean array, visited in
// C order: what NumPy's where(mask)[0] lists, so a row appears once per
// true cell of a two-dimensional mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql::kernels {

// `shape` and `strides` (in bytes) have `ndim` >= 1 entries; a byte counts
// as true when it is not zero.
std::vector<std::ptrdiff_t> true_rows(const std::uint8_t* data, int ndim, const std::ptrdiff_t* shape,
                                      const std::ptrdiff_t* strides);

}  // namespace ql::kernels
