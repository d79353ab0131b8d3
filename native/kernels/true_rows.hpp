// The first-axis index of every true entry of a boolean array, visited in
// C order: what NumPy's where(mask)[0] lists, so a row appears once per
// true cell of a two-dimensional mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ql::kernels {

// The positions of the true bytes (the false ones, for NumPy's invert of a
// mask of zeros and ones) of a mask read a stretch at a time, ascending.
// Most masks hold few true bytes, often none: 64 bytes are tested at once
// and skipped when none of them counts; the others give a word of 64 flags
// whose set bits are the positions, so that no row costs a jump of its own.
// They are kept in blocks of a fixed size, so that none is moved or written
// twice as they grow.
class RowPositions {
 public:
  // The `len` contiguous bytes at `bytes` are the rows first .. first +
  // len - 1, which follow the rows added before.
  void add(const std::uint8_t* bytes, std::size_t len, std::ptrdiff_t first, bool false_ones = false);
  void push(std::ptrdiff_t row) { add_flags(1, row); }

  std::size_t size() const { return count_; }
  // f(row) for each position, ascending.
  template <class F>
  void each(F f) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b)
      for (std::size_t k = 0; k < used_[b]; ++k) f(blocks_[b][k]);
  }

 private:
  // Positions a block: 64 KB, which the allocator serves from its heap.
  static constexpr std::size_t kBlock = 8192;
  void add_flags(std::uint64_t flags, std::ptrdiff_t first);

  std::vector<std::unique_ptr<std::ptrdiff_t[]>> blocks_;
  std::vector<std::size_t> used_;
  std::size_t count_ = 0;
};

// `shape` and `strides` (in bytes) have `ndim` >= 1 entries; a byte counts
// as true when it is not zero.
RowPositions true_rows(const std::uint8_t* data, int ndim, const std::ptrdiff_t* shape,
                       const std::ptrdiff_t* strides);

}  // namespace ql::kernels
