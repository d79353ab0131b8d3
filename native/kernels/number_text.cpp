/*
 * Decides the interpreter's int() and float() grammars over texts of 8-, 16- or 32-bit code
 * points, and gives the float value of an accepted text. Each entry point trims with trim_ascii,
 * then scans digit runs with digit_part, which allows only single underscores between digits.
 * float_value expects a text that float_text accepted, so it makes no checks of its own.
 */
#include "kernels/number_text.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace ql::kernels::text {

namespace {

// Trims ASCII whitespace; false when a code point is outside ASCII.
template <class C>
bool trim_ascii(const C* s, std::size_t n, std::size_t& b, std::size_t& e) {
  // The whole text is checked before any trimming, so a non-ASCII code point anywhere, even among
  // trailing spaces, leaves b and e unset and the caller answers Undecided.
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<std::uint32_t>(s[i]) >= 128) return false;
  b = 0;
  e = n;
  while (b < e && ascii_space(s[b])) ++b;
  while (e > b && ascii_space(s[e - 1])) --e;
  return true;
}

// digit (["_"] digit)*, starting at i; advances i past it. Returns the digit
// count, 0 when there is no digit part at i (an underscore not followed by a
// digit ends the part and is left for the caller to reject).
template <class C>
std::size_t digit_part(const C* s, std::size_t e, std::size_t& i) {
  if (i >= e || !ascii_digit(s[i])) return 0;
  std::size_t count = 1;
  ++i;
  while (i < e) {
    if (ascii_digit(s[i])) {
      ++count;
      ++i;
    } else if (s[i] == '_' && i + 1 < e && ascii_digit(s[i + 1])) {
      i += 2;
      ++count;
    } else {
      break;
    }
  }
  return count;
}

// Only the text's capitals are folded to lower case, so `word` must be given in lower case; the
// match must also end exactly at e, so "info" is not "inf".
template <class C>
bool equals_nocase(const C* s, std::size_t b, std::size_t e, const char* word) {
  std::size_t k = 0;
  for (; word[k]; ++k) {
    if (b + k >= e) return false;
    std::uint32_t c = s[b + k];
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != static_cast<std::uint32_t>(word[k])) return false;
  }
  return b + k == e;
}

}  // namespace

template <class C>
Verdict int_text(const C* s, std::size_t n, std::size_t max_digits) {
  std::size_t b = 0, e = 0;
  if (!trim_ascii(s, n, b, e)) return Verdict::Undecided;
  std::size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits = digit_part(s, e, i);
  // Example: "  -1_000 " trims to "-1_000", the sign is skipped, and digit_part counts 4 digits
  // and stops at e, so the answer is Yes unless max_digits is below 4.
  if (digits == 0 || i != e) return Verdict::No;
  return digits > max_digits ? Verdict::Undecided : Verdict::Yes;
}

template <class C>
Verdict float_text(const C* s, std::size_t n) {
  std::size_t b = 0, e = 0;
  if (!trim_ascii(s, n, b, e)) return Verdict::Undecided;
  std::size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) ++i;
  if (equals_nocase(s, i, e, "inf") || equals_nocase(s, i, e, "infinity") || equals_nocase(s, i, e, "nan"))
    return Verdict::Yes;
  const std::size_t whole = digit_part(s, e, i);
  std::size_t fraction = 0;
  if (i < e && s[i] == '.') {
    ++i;
    fraction = digit_part(s, e, i);
  }
  // ".5" and "5." pass with one part empty, while "." alone has neither; after it, an exponent
  // needs at least one digit, so "1e" and "1e+" are No.
  if (whole == 0 && fraction == 0) return Verdict::No;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) ++i;
    if (digit_part(s, e, i) == 0) return Verdict::No;
  }
  return i == e ? Verdict::Yes : Verdict::No;
}

template <class C>
double float_value(const C* s, std::size_t n) {
  std::size_t b = 0, e = 0;
  trim_ascii(s, n, b, e);
  bool negative = false;
  // The sign is taken off here and applied at the end because std::from_chars refuses a leading
  // '+'; negating also turns "-0" into -0.0.
  if (b < e && (s[b] == '+' || s[b] == '-')) {
    negative = s[b] == '-';
    ++b;
  }
  double value;
  if (equals_nocase(s, b, e, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (equals_nocase(s, b, e, "inf") || equals_nocase(s, b, e, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    std::string digits;
    digits.reserve(e - b);
    for (std::size_t i = b; i < e; ++i)
      if (s[i] != '_') digits.push_back(static_cast<char>(s[i]));
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow gives inf and underflow 0 (or the nearest subnormal), as the
      // interpreter does; strtod in the C locale rounds the same way.
      static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
      value = strtod_l(digits.c_str(), nullptr, c_locale);
    }
  }
  return negative ? -value : value;
}

template Verdict int_text<std::uint8_t>(const std::uint8_t*, std::size_t, std::size_t);
template Verdict int_text<std::uint16_t>(const std::uint16_t*, std::size_t, std::size_t);
template Verdict int_text<std::uint32_t>(const std::uint32_t*, std::size_t, std::size_t);
template Verdict float_text<std::uint8_t>(const std::uint8_t*, std::size_t);
template Verdict float_text<std::uint16_t>(const std::uint16_t*, std::size_t);
template Verdict float_text<std::uint32_t>(const std::uint32_t*, std::size_t);
template double float_value<std::uint8_t>(const std::uint8_t*, std::size_t);
template double float_value<std::uint16_t>(const std::uint16_t*, std::size_t);
template double float_value<std::uint32_t>(const std::uint32_t*, std::size_t);

}  // namespace ql::kernels::text
