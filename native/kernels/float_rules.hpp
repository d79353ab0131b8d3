// How NumPy reads a float's bits, each rule written once for every loop that
// restates it: which bit patterns are NaN, what value a float16 holds, and
// whether a column's float type holds a number exactly. Inline and free of
// branches where the loops over a column call them. Plain C++.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace ql::kernels {

// The IEEE binary formats by the unsigned word of their width: binary16
// (NumPy's float16), binary32 and binary64. kMagnitude clears the sign bit;
// kInfinity is the exponent all ones with a zero fraction.
template <class Bits>
struct BinaryFloat;
template <>
struct BinaryFloat<std::uint16_t> {
  using Signed = std::int16_t;
  static constexpr std::uint16_t kMagnitude = 0x7fff, kInfinity = 0x7c00;
};
template <>
struct BinaryFloat<std::uint32_t> {
  using Signed = std::int32_t;
  static constexpr std::uint32_t kMagnitude = 0x7fffffffu, kInfinity = 0x7f800000u;
};
template <>
struct BinaryFloat<std::uint64_t> {
  using Signed = std::int64_t;
  static constexpr std::uint64_t kMagnitude = 0x7fffffffffffffffu, kInfinity = 0x7ff0000000000000u;
};

// NumPy's isnan, read from the bits of a binary16, binary32 or binary64
// (`Bits`, the unsigned word of its width): the exponent all ones and a
// fraction that is not zero, whatever the sign, the quiet bit and the rest
// of the payload; an infinity is no NaN. Both sides of the comparison lie
// below the sign bit, so a signed comparison (the one vector units have)
// decides it. `w` is one word (`nan` a bool) or a vector of them in the
// compiler's vector extension (`nan` a vector of lanes as wide, each all
// ones or zero); both are passed by reference, so that a vector wider than
// the vectors of the caller's build crosses no call.
template <class Bits, class Word, class Answer>
[[gnu::always_inline]] inline void nan_from_bits(const Word& w, Answer& nan) {
  using F = BinaryFloat<Bits>;
  using Signed = typename F::Signed;
  if constexpr (std::is_same_v<Word, Bits>) {
    nan = static_cast<Signed>(w & F::kMagnitude) > static_cast<Signed>(F::kInfinity);
  } else {
    using Lanes [[gnu::vector_size(sizeof(Word))]] = Signed;
    nan = reinterpret_cast<Answer>(reinterpret_cast<Lanes>(w & F::kMagnitude) > static_cast<Signed>(F::kInfinity));
  }
}

// The same for one word.
template <class Bits>
[[gnu::always_inline]] inline bool nan_from_bits(Bits w) {
  bool nan;
  nan_from_bits<Bits>(w, nan);
  return nan;
}

// The x87 extended double (this machine's long double where it has 64
// significand digits) by its bits, as two words: `low` the significand, its
// integer bit the highest; `high` the sign and the 15-bit exponent in its
// low 16 bits (whatever lies above them, the padding, is not read). `w`
// is a word or a vector of them in the compiler's vector extension, as for
// nan_from_bits; `answer` a bool or a vector of lanes as wide, each all
// ones or zero.
//
// NumPy's isnan, which the x87 unit's comparison decides (a value compares
// unordered): a NaN (exponent all ones, significand other than the integer
// bit alone), and the encodings the unit refuses as operands: a pseudo-NaN
// or pseudo-infinity (exponent all ones, integer bit clear) and an unnormal
// (an exponent that is not zero, integer bit clear).
//
// The bits of `high` that hold the value: the exponent, and with it the
// sign.
constexpr std::uint64_t kExtendedExponent = 0x7fffu;
constexpr std::uint64_t kExtendedSignExponent = 0xffffu;

template <class Word, class Answer>
[[gnu::always_inline]] inline void extended_nan_from_bits(const Word& low, const Word& high, Answer& nan) {
  const Word exponent = high & kExtendedExponent;
  const Word integer_bit = low >> 63;
  if constexpr (std::is_same_v<Word, std::uint64_t>) {
    nan = (exponent == kExtendedExponent && low != std::uint64_t{1} << 63) || (exponent != 0 && integer_bit == 0);
  } else {
    nan = reinterpret_cast<Answer>(((exponent == kExtendedExponent) & (low != std::uint64_t{1} << 63)) |
                                   ((exponent != 0) & (integer_bit == 0)));
  }
}

// The x87 unit's equality of two values it does not find unordered, read
// from bits: their significands equal and their sign and exponent words
// equal as this gives them (low 16 bits, the padding dropped), a
// pseudo-denormal (exponent zero, integer bit set) read with the exponent
// 1 whose value it has. Two zeros are equal whatever their signs: a zero's
// word is compared under extended_zero_mask. An encoding the unit finds
// unordered has a word and significand that no other value's match.
template <class Word>
[[gnu::always_inline]] inline void extended_sign_exponent(const Word& low, const Word& high, Word& word) {
  if constexpr (std::is_same_v<Word, std::uint64_t>) {
    word = (high & kExtendedSignExponent) | ((high & kExtendedExponent) == 0 ? low >> 63 : 0);
  } else {
    word = (high & kExtendedSignExponent) | (reinterpret_cast<Word>((high & kExtendedExponent) == 0) & (low >> 63));
  }
}

// The same for one value.
inline std::uint64_t extended_sign_exponent(std::uint64_t low, std::uint64_t high) {
  std::uint64_t word;
  extended_sign_exponent(low, high, word);
  return word;
}

// The mask extended_sign_exponent's word of a value is compared under: the
// sign dropped for a zero (significand and exponent zero).
inline std::uint64_t extended_zero_mask(std::uint64_t low, std::uint64_t high) {
  return low == 0 && (high & kExtendedExponent) == 0 ? kExtendedExponent : kExtendedSignExponent;
}

// NumPy's == of two binary16 read from their bits: equal values, so a NaN
// equals nothing and -0 equals 0. One word (`eq` a bool) or vectors of them
// in the compiler's vector extension (`eq` lanes as wide, all ones or zero),
// by reference as nan_from_bits takes them.
template <class Word, class Answer>
[[gnu::always_inline]] inline void half_equal(const Word& a, const Word& b, Answer& eq) {
  Answer nan;
  nan_from_bits<std::uint16_t, Word, Answer>(a, nan);
  if constexpr (std::is_same_v<Word, std::uint16_t>) {
    eq = (a == b && !nan) || ((a | b) & 0x7fff) == 0;
  } else {
    const Word zero{};
    eq = ((a == b) & ~nan) | (((a | b) & static_cast<std::uint16_t>(0x7fff)) == zero);
  }
}

// The bytes of a long double's upper eight that hold its value: the x87
// extended double's sign and exponent (its last two bytes of ten); the rest
// is padding, which may hold anything. Elsewhere (a quadruple precision
// long double) all of them.
constexpr std::uint64_t kLongDoubleHighValueBytes = LDBL_MANT_DIG == 64 ? kExtendedSignExponent : ~std::uint64_t{0};

// NumPy's float16 to float64 conversion: the value of a binary16 from its
// bits, exactly (subnormals included), an infinity with its sign; every
// NaN pattern gives a NaN (its payload is not kept: a NaN equals nothing).
inline double half_value(std::uint16_t bits) {
  const unsigned exponent = (bits >> 10) & 0x1fu, fraction = bits & 0x3ffu;
  double a;
  if (exponent == 0x1f)
    a = fraction ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  else if (exponent == 0)
    a = std::ldexp(static_cast<double>(fraction), -24);
  else
    a = std::ldexp(static_cast<double>(fraction + 1024u), static_cast<int>(exponent) - 25);
  return (bits & 0x8000u) ? -a : a;
}

namespace float_rules_detail {

inline double round_half_even(double x) {
  double f = std::floor(x);
  const double rest = x - f;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  return f;
}

}  // namespace float_rules_detail

// NumPy's float64 to float16 conversion: the bits of the binary16 nearest
// to v, ties to even, past the largest one an infinity (v not NaN).
inline std::uint16_t nearest_half(double v) {
  using float_rules_detail::round_half_even;
  const auto u16 = [](unsigned b) { return static_cast<std::uint16_t>(b); };
  const unsigned sign = std::signbit(v) ? 0x8000u : 0u;
  const double a = std::fabs(v);
  // 65520 lies halfway between the largest binary16 and the next step,
  // which would be 2^16: it rounds to infinity.
  if (a >= 65520.0) return u16(sign | 0x7c00u);
  if (a < 0x1p-14) return u16(sign | static_cast<unsigned>(round_half_even(a * 0x1p24)));
  int e = 0;
  std::frexp(a, &e);
  int exponent = e - 1;
  double significand = round_half_even(std::ldexp(a, 11 - e));
  if (significand == 2048.0) {
    significand = 1024.0;
    ++exponent;
  }
  return u16(sign | static_cast<unsigned>(exponent + 15) << 10 | (static_cast<unsigned>(significand) - 1024u));
}

// Whether a column of floats of `width` bytes (2, 4, 8, or this machine's
// long double) holds v exactly: NumPy's cast of v to the column's type
// gives back v, so that the interpreter's `entry == v` can hold for some
// entry. An infinity is held; a finite v past the type's largest value is
// not (the cast would make it an infinity); v is not NaN. False for any
// other width.
inline bool exact_in_float(long double v, std::size_t width) {
  switch (width) {
    case 2: {
      const auto d = static_cast<double>(v);
      if (static_cast<long double>(d) != v) return false;
      if (std::isinf(d)) return true;
      return std::fabs(d) <= 65504.0 && half_value(nearest_half(d)) == d;
    }
    case 4:
      if (!std::isinf(v) && std::fabs(v) > static_cast<long double>(FLT_MAX)) return false;
      return static_cast<long double>(static_cast<float>(v)) == v;
    case 8:
      if (!std::isinf(v) && std::fabs(v) > static_cast<long double>(DBL_MAX)) return false;
      return static_cast<long double>(static_cast<double>(v)) == v;
    case 16: return sizeof(long double) == 16;
    default: return false;
  }
}

}  // namespace ql::kernels
