#include "kernels/quiet_sum.hpp"

#include <cstring>
#include <utility>

namespace ql::kernels {

namespace {

// Entries a block: the test runs over a whole block with no branch on the
// entries, a count the compiler knows, so that it takes them many at a time.
constexpr std::size_t kBlock = 512;

// The upper half of the entry at p (any alignment).
std::uint32_t high_at(const char* p) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  p += 4;
#endif
  std::uint32_t high;
  std::memcpy(&high, p, sizeof high);
  return high;
}

// The n entries `stride` bytes apart from `data`.
bool line_sums_quietly(const char* data, std::size_t n, std::ptrdiff_t stride) {
  std::size_t start = 0;
  if (stride == 8) {
    for (; start + kBlock <= n; start += kBlock) {
      const char* from = data + start * 8;
      std::uint32_t pass = 1;
      for (std::size_t k = 0; k < kBlock; ++k) pass &= sums_quietly(high_at(from + 8 * k));
      if (!pass) return false;
    }
  }
  std::uint32_t pass = 1;
  for (std::size_t k = start; k < n; ++k)
    pass &= sums_quietly(high_at(data + static_cast<std::ptrdiff_t>(k) * stride));
  return pass != 0;
}

}  // namespace

bool all_sum_quietly(const char* data, std::size_t rows, std::size_t cols, std::ptrdiff_t row_stride,
                     std::ptrdiff_t col_stride) {
  // Along the smaller stride inside, the other outside.
  std::size_t inner = cols, outer = rows;
  std::ptrdiff_t inner_stride = col_stride, outer_stride = row_stride;
  const auto magnitude = [](std::ptrdiff_t s) { return s < 0 ? -s : s; };
  if (rows > 1 && (cols == 1 || magnitude(row_stride) < magnitude(col_stride))) {
    std::swap(inner, outer);
    std::swap(inner_stride, outer_stride);
  }
  // One block laid out entry after entry is read as one line.
  if (inner_stride == 8 && outer_stride == static_cast<std::ptrdiff_t>(8 * inner)) {
    inner *= outer;
    outer = 1;
  }
  for (std::size_t i = 0; i < outer; ++i)
    if (!line_sums_quietly(data + static_cast<std::ptrdiff_t>(i) * outer_stride, inner, inner_stride)) return false;
  return true;
}

}  // namespace ql::kernels
