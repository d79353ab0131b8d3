// The signalling NaNs that NumPy reports. It turns a float32 into a double
// (its cast to float64, and to the Python float that astype(object) makes)
// with the processor's conversion, which reports a signalling NaN as an
// invalid operation; NumPy then warns "invalid value encountered in cast"
// (or raises, or ignores it, as np.seterr says). Its other float casts
// (binary16 by its bits, float64 to a Python float, long double kept as
// NumPy's scalar) and its comparison loops of floats report nothing, so a
// float32 entry is the only one whose cast a fast path must leave to NumPy.
// Its comparison loop of objects does report what the interpreter's own
// comparison of a float raised: a Python float holding a signalling NaN,
// compared with a number, warns "invalid value encountered in equal".
// Plain C++.
#pragma once

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/column_view.hpp"
#include "kernels/float_rules.hpp"

namespace ql::kernels {

// IEEE 754's signalling NaN in binary32: a NaN (exponent all ones,
// fraction not zero) whose quiet bit, the fraction's highest, is clear.
constexpr std::uint32_t kSingleQuietBit = 0x00400000u;

inline bool is_signalling_single(std::uint32_t bits) {
  return (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0 && (bits & kSingleQuietBit) == 0;
}

// The same over many entries at once, a vector of them at a time (the
// compiler's vector extension): `nan` their NaN test, each lane all ones or
// zero; `gathered` takes the NaN entries' bits with the quiet bit flipped.
// One of them is a signalling NaN when a lane of `gathered` has that bit
// set (signalling_among). By reference, as the float kernel's rules take
// their vectors.
template <class Word, class Lanes>
[[gnu::always_inline]] inline void gather_signalling_single(const Word& bits, const Lanes& nan, Lanes& gathered) {
  gathered |= nan & ~reinterpret_cast<Lanes>(bits);
}

template <class Lanes>
[[gnu::always_inline]] inline bool signalling_among(const Lanes& gathered, std::size_t lanes) {
  bool any = false;
  for (std::size_t lane = 0; lane < lanes; ++lane) any = any || (gathered[lane] & kSingleQuietBit) != 0;
  return any;
}

// The same told by the comparisons a loop makes of its entries anyway.
// IEEE 754's quiet comparisons (==, !=, and x != x, the NaN test) raise the
// invalid-operation flag for a signalling NaN operand and for nothing else,
// in every vector width: so a loop that compares each float32 entry it reads
// (a NaN test, or its equality with a number that is not NaN) has read a
// signalling NaN when the flag is raised at its end, with no work a vector
// for it. While a SignallingWatch lives the flag starts clear; raised()
// tells whether the loop's comparisons raised it; the caller's flag is put
// back when it ends (by an exception too). The calls that read and set the
// flags are the library's, which the compiler cannot see into: the loop's
// loads come after the first, and each comparison's verdict is stored or
// branched on before the last.
class SignallingWatch {
 public:
  SignallingWatch() {
    std::fegetexceptflag(&saved_, FE_INVALID);
    std::feclearexcept(FE_INVALID);
  }
  ~SignallingWatch() { std::fesetexceptflag(&saved_, FE_INVALID); }
  SignallingWatch(const SignallingWatch&) = delete;
  SignallingWatch& operator=(const SignallingWatch&) = delete;
  bool raised() const { return std::fetestexcept(FE_INVALID) != 0; }

 private:
  std::fexcept_t saved_{};
};

// The same in binary64.
inline bool is_signalling_double(std::uint64_t bits) {
  return (bits & 0x7ff8000000000000u) == 0x7ff0000000000000u && (bits & 0x0007ffffffffffffu) != 0;
}

// Whether any of the n float32 at data + k * stride (any alignment, bytes
// reversed when `swapped`) is a signalling NaN; stops at the first.
inline bool any_signalling_single(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) {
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

// Whether any of the n float32 stored one after another at p (native
// order, any alignment) is a signalling NaN: the compiler's vectors of
// `Bytes` bytes, a block of them at a time with no branch on the entries,
// the entries past the last whole block one at a time. (A class, so that
// its vector types are fixed before its loop is read; the lane types are
// parameters, as the compiler keeps a vector type whose size alone depends
// on one only as its lane type.)
template <std::size_t Bytes, class Bits = std::uint32_t, class Lane = std::int32_t>
struct SignallingSingles {
  using Word [[gnu::vector_size(Bytes)]] = Bits;
  using Lanes [[gnu::vector_size(Bytes)]] = Lane;

  [[gnu::always_inline]] static bool any(const char* p, std::size_t n) {
    constexpr std::size_t kLanes = Bytes / 4, kBlock = 256;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
      Lanes gathered{};
      for (std::size_t k = 0; k < kBlock; k += kLanes) {
        Word bits;
        std::memcpy(&bits, p + (i + k) * 4, sizeof bits);
        Lanes nan;
        nan_from_bits<std::uint32_t>(bits, nan);
        gather_signalling_single(bits, nan, gathered);
      }
      if (signalling_among(gathered, kLanes)) return true;
    }
    for (; i < n; ++i)
      if (is_signalling_single(load<std::uint32_t>(p + i * 4))) return true;
    return false;
  }
};

}  // namespace ql::kernels
