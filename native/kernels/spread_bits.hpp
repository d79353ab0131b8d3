// Verdicts kept as bits, one an entry, written out as the bytes of a NumPy
// boolean mask (0 or 1): a vector comparison's verdicts are gathered into
// bits in a few instructions, where narrowing its lanes to bytes takes
// several times as many. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ql::kernels {

// The eight bytes (0 or 1) that eight verdict bits stand for, bit b as
// byte b.
struct SpreadBits {
  std::uint64_t bytes[256] = {};
  constexpr SpreadBits() {
    for (unsigned m = 0; m < 256; ++m)
      for (unsigned b = 0; b < 8; ++b)
        if ((m >> b) & 1) bytes[m] |= std::uint64_t{1} << (8 * b);
  }
};
inline constexpr SpreadBits kSpreadBits{};

// The eight bytes of bits 8b .. 8b + 8 of `word` at `to`.
[[gnu::always_inline]] inline void spread_byte(std::uint64_t word, std::size_t b, std::uint8_t* to) {
  std::memcpy(to, &kSpreadBits.bytes[(word >> (8 * b)) & 0xff], 8);
}

// to[e] for e < len: bit e % 64 of words[e / 64]. A whole block of
// `Block` entries is written by loops of a count the compiler knows.
template <std::size_t Block>
[[gnu::always_inline]] inline void spread_bits(const std::uint64_t* words, std::size_t len, std::uint8_t* to) {
  static_assert(Block % 64 == 0);
  if (len == Block) {
    for (std::size_t w = 0; w < Block / 64; ++w) {
      const std::uint64_t word = words[w];
      for (std::size_t b = 0; b < 8; ++b) spread_byte(word, b, to + 64 * w + 8 * b);
    }
    return;
  }
  std::size_t e = 0;
  for (; e + 8 <= len; e += 8) std::memcpy(to + e, &kSpreadBits.bytes[(words[e / 64] >> (e % 64)) & 0xff], 8);
  if (e < len) std::memcpy(to + e, &kSpreadBits.bytes[(words[e / 64] >> (e % 64)) & 0xff], len - e);
}

}  // namespace ql::kernels
