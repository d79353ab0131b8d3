#include "kernels/marked_rows.hpp"

#include <algorithm>

namespace ql::kernels {

namespace {

// Entries a stretch: a multiple of the kernel's blocks and of the 64 rows
// that RowPositions tests at once, its verdicts small enough for the cache.
constexpr std::size_t kStretch = 4096;

}  // namespace

bool marked_rows(const FloatMarks& marks, const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped,
                 bool unmatched, RowPositions& out) {
  alignas(64) std::uint8_t verdicts[kStretch];
  for (std::size_t start = 0; start < n; start += kStretch) {
    const std::size_t len = std::min(kStretch, n - start);
    if (marks.mask(data + static_cast<std::ptrdiff_t>(start) * stride, stride, len, swapped, verdicts)) return true;
    out.add(verdicts, len, static_cast<std::ptrdiff_t>(start), unmatched);
  }
  return false;
}

}  // namespace ql::kernels
