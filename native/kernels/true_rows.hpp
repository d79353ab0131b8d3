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

// The positions of the true bytes (the false ones, for NumPy's invert of a
// mask of zeros and ones) of a mask read a stretch at a time, ascending.
// Most masks hold few true bytes, often none: 64 bytes are tested at once
// and skipped when none of them counts; the others give a word of 64 flags
// whose set bits are the positions, so that no row costs a jump of its own.
class RowPositions {
 public:
  // The `len` contiguous bytes at `bytes` are the rows first .. first +
  // len - 1, which follow the rows added before.
  void add(const std::uint8_t* bytes, std::size_t len, std::ptrdiff_t first, bool false_ones = false);
  std::vector<std::ptrdiff_t> take();

 private:
  void add_flags(std::uint64_t flags, std::ptrdiff_t first);

  std::vector<std::ptrdiff_t> rows_;
  std::size_t count_ = 0;
};

}  // namespace ql::kernels
