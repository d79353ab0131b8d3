#include "kernels/few_values.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/float_mask.hpp"
#include "kernels/spread_bits.hpp"

namespace ql::kernels {

namespace {

// Bytes a block: its loop runs a count the compiler knows.
constexpr std::size_t kBlockBytes = 2048;

#if defined(__x86_64__)
// The verdicts of `count` (a multiple of 8) eight-byte entries at `src`:
// AVX2 compares four at a time, and the comparisons' sign bits, gathered
// eight at a time, are spread into eight bytes (the compiler's packing of
// four 64-bit lanes into bytes takes several times the instructions). A
// call a block: the block loop around it is not compiled for AVX2 itself.
template <std::size_t K>
[[gnu::target("avx2")]] void compare_wide_64(const char* src, const std::uint64_t* values,
                                                                       std::size_t count, std::uint8_t* to) {
  __m256i v[K];
  for (std::size_t j = 0; j < K; ++j) v[j] = _mm256_set1_epi64x(static_cast<long long>(values[j]));
  for (std::size_t i = 0; i < count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 * i + 32));
    __m256i ha = _mm256_cmpeq_epi64(a, v[0]), hb = _mm256_cmpeq_epi64(b, v[0]);
    for (std::size_t j = 1; j < K; ++j) {
      ha = _mm256_or_si256(ha, _mm256_cmpeq_epi64(a, v[j]));
      hb = _mm256_or_si256(hb, _mm256_cmpeq_epi64(b, v[j]));
    }
    const auto bits = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(ha))) |
                      static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(hb))) << 4;
    std::memcpy(to + i, &kSpreadBits.bytes[bits], 8);
  }
}
#endif

// The block loop of K values over entries of type U; inlined into each
// entry below, so that it is compiled for that entry's vectors (`wide`:
// AVX2's).
template <class U, std::size_t K, bool wide>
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
#if defined(__x86_64__)
    if constexpr (wide && sizeof(U) == 8) {
      compare_wide_64<K>(src, values, kBlock, to);
    } else
#endif
    {
      for (std::size_t i = 0; i < kBlock; ++i) {
        U e;
        std::memcpy(&e, src + i * sizeof(U), sizeof(U));
        bool h = false;
        for (std::size_t j = 0; j < K; ++j) h |= e == v[j];
        to[i] = h;
      }
    }
    if (to == hit) std::memcpy(out + start, hit, len);
  }
}

template <class U, bool wide>
[[gnu::always_inline]] inline void by_count(const char* data, std::ptrdiff_t stride, std::size_t n,
                                            const std::uint64_t* values, std::size_t k, std::uint8_t* out) {
  static_assert(kFewValues == 4);
  switch (k) {
    case 1: return blocks<U, 1, wide>(data, stride, n, values, out);
    case 2: return blocks<U, 2, wide>(data, stride, n, values, out);
    case 3: return blocks<U, 3, wide>(data, stride, n, values, out);
    default: return blocks<U, 4, wide>(data, stride, n, values, out);
  }
}

template <bool wide>
[[gnu::always_inline]] inline void by_width(std::size_t width, const char* data, std::ptrdiff_t stride,
                                            std::size_t n, const std::uint64_t* values, std::size_t k,
                                            std::uint8_t* out) {
  switch (width) {
    case 1: return by_count<std::uint8_t, wide>(data, stride, n, values, k, out);
    case 2: return by_count<std::uint16_t, wide>(data, stride, n, values, k, out);
    case 4: return by_count<std::uint32_t, wide>(data, stride, n, values, k, out);
    default: return by_count<std::uint64_t, wide>(data, stride, n, values, k, out);
  }
}

void mask_16(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n, const std::uint64_t* values,
             std::size_t k, std::uint8_t* out) {
  by_width<false>(width, data, stride, n, values, k, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void mask_avx2(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n,
                                       const std::uint64_t* values, std::size_t k, std::uint8_t* out) {
  by_width<true>(width, data, stride, n, values, k, out);
}
#endif

}  // namespace

void few_values_mask(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n,
                     const std::uint64_t* values, std::size_t k, std::uint8_t* out) {
#if defined(__x86_64__)
  if (FloatMarks::vector_bytes() >= 32) return mask_avx2(width, data, stride, n, values, k, out);
#endif
  mask_16(width, data, stride, n, values, k, out);
}

}  // namespace ql::kernels
