#include "kernels/signalling_nan.hpp"

#include "kernels/column_view.hpp"

namespace ql::kernels {

bool any_signalling_single(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) {
  // A block at a time with no branch on the entries: most columns hold no
  // NaN at all, and the loop over a block is taken many entries at a time.
  constexpr std::size_t kBlock = 256;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t len = n - start < kBlock ? n - start : kBlock;
    const char* from = data + static_cast<std::ptrdiff_t>(start) * stride;
    bool any = false;
    if (!swapped && stride == 4) {
      for (std::size_t k = 0; k < len; ++k) any |= is_signalling_single(load<std::uint32_t>(from + 4 * k));
    } else {
      for (std::size_t k = 0; k < len; ++k)
        any |= is_signalling_single(load<std::uint32_t>(from + static_cast<std::ptrdiff_t>(k) * stride, swapped));
    }
    if (any) return true;
  }
  return false;
}

}  // namespace ql::kernels
