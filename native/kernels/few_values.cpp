#include "kernels/few_values.hpp"

#include <algorithm>
#include <cstring>

#include "kernels/float_mask.hpp"

namespace ql::kernels {

namespace {

// Bytes a block: its loop runs a count the compiler knows.
constexpr std::size_t kBlockBytes = 2048;

// The block loop of K values over entries of type U; inlined into each
// entry below, so that it is compiled for that entry's vectors.
template <class U, std::size_t K>
[[gnu::always_inline]] inline void blocks(const char* data, std::ptrdiff_t stride, std::size_t n,
                                          const std::uint64_t* values, std::uint8_t* out) {
  constexpr std::size_t kBlock = kBlockBytes / sizeof(U);
  U v[K];
  for (std::size_t j = 0; j < K; ++j) v[j] = static_cast<U>(values[j]);
  U buf[kBlock];
  std::uint8_t hit[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t len = std::min(kBlock, n - start);
    const char* p = data + static_cast<std::ptrdiff_t>(start) * stride;
    // A contiguous block is read where it lies (at any alignment); any
    // other, and the last one, are gathered first.
    const char* src = p;
    if (stride != static_cast<std::ptrdiff_t>(sizeof(U)) || len < kBlock) {
      for (std::size_t i = 0; i < len; ++i)
        std::memcpy(buf + i, p + static_cast<std::ptrdiff_t>(i) * stride, sizeof(U));
      // The rest of the last block compares zeros: only its first `len`
      // verdicts are kept.
      std::memset(buf + len, 0, (kBlock - len) * sizeof(U));
      src = reinterpret_cast<const char*>(buf);
    }
    // A whole block's verdicts go straight where they are returned.
    std::uint8_t* const to = len == kBlock ? out + start : hit;
    for (std::size_t i = 0; i < kBlock; ++i) {
      U e;
      std::memcpy(&e, src + i * sizeof(U), sizeof(U));
      bool h = false;
      for (std::size_t j = 0; j < K; ++j) h |= e == v[j];
      to[i] = h;
    }
    if (to == hit) std::memcpy(out + start, hit, len);
  }
}

template <class U>
[[gnu::always_inline]] inline void by_count(const char* data, std::ptrdiff_t stride, std::size_t n,
                                            const std::uint64_t* values, std::size_t k, std::uint8_t* out) {
  static_assert(kFewValues == 4);
  switch (k) {
    case 1: return blocks<U, 1>(data, stride, n, values, out);
    case 2: return blocks<U, 2>(data, stride, n, values, out);
    case 3: return blocks<U, 3>(data, stride, n, values, out);
    default: return blocks<U, 4>(data, stride, n, values, out);
  }
}

[[gnu::always_inline]] inline void by_width(std::size_t width, const char* data, std::ptrdiff_t stride,
                                            std::size_t n, const std::uint64_t* values, std::size_t k,
                                            std::uint8_t* out) {
  switch (width) {
    case 1: return by_count<std::uint8_t>(data, stride, n, values, k, out);
    case 2: return by_count<std::uint16_t>(data, stride, n, values, k, out);
    case 4: return by_count<std::uint32_t>(data, stride, n, values, k, out);
    default: return by_count<std::uint64_t>(data, stride, n, values, k, out);
  }
}

void mask_16(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n, const std::uint64_t* values,
             std::size_t k, std::uint8_t* out) {
  by_width(width, data, stride, n, values, k, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void mask_avx2(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n,
                                       const std::uint64_t* values, std::size_t k, std::uint8_t* out) {
  by_width(width, data, stride, n, values, k, out);
}
#endif

}  // namespace

void few_values_mask(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n,
                     const std::uint64_t* values, std::size_t k, std::uint8_t* out) {
#if defined(__x86_64__)
  if (FloatMarks::vector_bytes() == 32) return mask_avx2(width, data, stride, n, values, k, out);
#endif
  mask_16(width, data, stride, n, values, k, out);
}

}  // namespace ql::kernels
