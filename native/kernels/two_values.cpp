#include "kernels/two_values.hpp"

#include <cmath>
#include <cstring>

#include "kernels/column_view.hpp"
#include "kernels/float_mask.hpp"
#include "kernels/float_rules.hpp"
#include "kernels/one_value.hpp"
#include "kernels/signalling_nan.hpp"

namespace ql::kernels {

namespace {

const unsigned char* at(const unsigned char* base, std::ptrdiff_t stride, std::size_t i) {
  return base + static_cast<std::ptrdiff_t>(i) * stride;
}

// Stopped at the first entry that is not the first one's value, as
// same_unique_value tells them apart.
template <class T>
bool two_floats(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, bool swapped) {
  const T first = load<T>(base, swapped);
  const bool first_nan = std::isnan(first);
  for (std::size_t i = 1; i < n; ++i)
    if (!same_unique_value<T>(load<T>(at(base, stride, i), swapped), first, first_nan)) return true;
  return false;
}

// The block loops are inlined into each entry below, so that each is
// compiled for the vectors its entry is built for.
#define QL_BLOCK_LOOP [[gnu::always_inline]] inline

// settled_blocks in vectors of Bytes bytes; `Watch` gathers the float32
// entries' signalling NaNs from the registers they are compared in.
// (A class, so that its vector types are fixed before its loop is read.)
template <class T, std::size_t Bytes>
struct Settled {
  using S = Stored<T>;
  // Lanes of the stored values (long double has none: its loop reads words).
  using Lane = std::conditional_t<std::is_same_v<T, long double>, std::uint64_t, S>;
  using V [[gnu::vector_size(Bytes)]] = Lane;
  using M = decltype(V{} == V{});
  static constexpr std::size_t kBlock = one_value_detail::kBlock;

  template <bool Watch>
  QL_BLOCK_LOOP static std::size_t blocks_of(const char* p, std::size_t blocks, const S& first, bool nan_settled,
                                             bool& signalling) {
    if constexpr (std::is_same_v<T, long double>) {
      // No vectors of long double: an entry whose value bytes are the first
      // one's is its value (a NaN counts as it then: nan_settled holds); only
      // a block where some differ is compared entry by entry, by the x87 unit.
      std::uint64_t first_low, first_high;
      std::memcpy(&first_low, &first, 8);
      std::memcpy(&first_high, reinterpret_cast<const char*>(&first) + 8, 8);
      for (std::size_t b = 0; b < blocks; ++b) {
        const char* src = p + b * kBlock * sizeof(S);
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
          std::uint64_t low, high;
          std::memcpy(&low, src + k * sizeof(S), 8);
          std::memcpy(&high, src + k * sizeof(S) + 8, 8);
          differ |= (low ^ first_low) | ((high ^ first_high) & kLongDoubleHighValueBytes);
        }
        if (differ == 0) continue;
        bool other = false;
        for (std::size_t k = 0; k < kBlock; ++k)
          other |= !same_unique_value<T>(load<S>(src + k * sizeof(S)), first, nan_settled);
        if (other) return b;
      }
      return blocks;
    } else {
      constexpr std::size_t kLanes = Bytes / sizeof(Lane);
      V f;
      for (std::size_t lane = 0; lane < kLanes; ++lane) f[lane] = first;
      const M nan = nan_settled ? ~M{} : M{};
      for (std::size_t b = 0; b < blocks; ++b) {
        const char* src = p + b * kBlock * sizeof(S);
        M other{}, gathered{};
        for (std::size_t k = 0; k < kBlock; k += kLanes) {
          V x;
          std::memcpy(&x, src + k * sizeof(S), sizeof x);
          M same;
          same_unique_value<T, V, M>(x, f, nan, same);
          other |= ~same;
          if constexpr (Watch) {
            const M nan_lanes = x != x;
            gather_signalling_single<V, M>(x, nan_lanes, gathered);
          }
        }
        if constexpr (Watch) signalling = signalling || signalling_among<M>(gathered, kLanes);
        bool any = false;
        for (std::size_t lane = 0; lane < kLanes; ++lane) any |= other[lane] != 0;
        if (any) return b;
      }
      return blocks;
    }
  }
};

template <class T, std::size_t Bytes>
QL_BLOCK_LOOP std::size_t settled_either(const char* p, std::size_t blocks, const Stored<T>& first, bool nan_settled,
                                         bool* signalling) {
  bool seen = false;
  if constexpr (std::is_same_v<T, float>) {
    if (signalling) {
      const std::size_t settled = Settled<T, Bytes>::template blocks_of<true>(p, blocks, first, nan_settled, seen);
      *signalling = *signalling || seen;
      return settled;
    }
  }
  return Settled<T, Bytes>::template blocks_of<false>(p, blocks, first, nan_settled, seen);
}

// The entries: SSE2's or NEON's 16 bytes, which every x86-64 and aarch64
// has, and AVX2's 32, taken where the float kernel takes its wide loops
// (AVX2's or AVX-512's).
template <class T>
std::size_t settled_16(const char* p, std::size_t blocks, const Stored<T>& first, bool nan_settled,
                       bool* signalling) {
  return settled_either<T, 16>(p, blocks, first, nan_settled, signalling);
}

bool signalling_16(const char* p, std::size_t n) { return SignallingSingles<16>::any(p, n); }

#if defined(__x86_64__)
template <class T>
[[gnu::target("avx2")]] std::size_t settled_32(const char* p, std::size_t blocks, const Stored<T>& first,
                                               bool nan_settled, bool* signalling) {
  return settled_either<T, 32>(p, blocks, first, nan_settled, signalling);
}

[[gnu::target("avx2")]] bool signalling_32(const char* p, std::size_t n) {
  return SignallingSingles<32>::any(p, n);
}

bool wide() { return FloatMarks::vector_bytes() >= 32; }
#endif

}  // namespace

template <class T>
std::size_t settled_blocks(const char* p, std::size_t blocks, const Stored<T>& first, bool nan_settled,
                           bool* signalling) {
#if defined(__x86_64__)
  if (wide()) return settled_32<T>(p, blocks, first, nan_settled, signalling);
#endif
  return settled_16<T>(p, blocks, first, nan_settled, signalling);
}

#define QL_SETTLED_BLOCKS(T)                                                                                   \
  template std::size_t settled_blocks<T>(const char* p, std::size_t blocks, const Stored<T>& first, bool nan_settled, \
                                         bool* signalling);
QL_SETTLED_BLOCKS(std::int8_t)
QL_SETTLED_BLOCKS(std::int16_t)
QL_SETTLED_BLOCKS(std::int32_t)
QL_SETTLED_BLOCKS(std::int64_t)
QL_SETTLED_BLOCKS(std::uint8_t)
QL_SETTLED_BLOCKS(std::uint16_t)
QL_SETTLED_BLOCKS(std::uint32_t)
QL_SETTLED_BLOCKS(std::uint64_t)
QL_SETTLED_BLOCKS(float)
QL_SETTLED_BLOCKS(double)
QL_SETTLED_BLOCKS(long double)
QL_SETTLED_BLOCKS(Half)
QL_SETTLED_BLOCKS(Bool)
#undef QL_SETTLED_BLOCKS

bool any_signalling_packed(const char* p, std::size_t n) {
#if defined(__x86_64__)
  if (wide()) return signalling_32(p, n);
#endif
  return signalling_16(p, n);
}

bool two_values_bytewise(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, std::size_t width) {
  for (std::size_t i = 1; i < n; ++i)
    if (std::memcmp(at(base, stride, i), base, width) != 0) return true;
  return false;
}

bool two_values_boolean(const unsigned char* base, std::ptrdiff_t stride, std::size_t n) {
  if (n < 2) return false;
  const bool first = *base != 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((*at(base, stride, i) != 0) != first) return true;
  return false;
}

bool two_values_floating(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, std::size_t width,
                         bool swapped) {
  if (n < 2) return false;
  return width == 4 ? two_floats<float>(base, stride, n, swapped) : two_floats<double>(base, stride, n, swapped);
}

}  // namespace ql::kernels
