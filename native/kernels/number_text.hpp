// The interpreter's int() and float() text grammars, decided on the code
// points of a text without building any object. Only pure-ASCII texts are
// decided here; anything else (Unicode digits or spaces, very long digit runs)
// is reported as Undecided so the caller asks the interpreter itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels::text {

enum class Verdict { Yes, No, Undecided };

// Whitespace around a number text, for code points below 128: blank and
// \t \n \v \f \r (the separators 0x1C-0x1F, although str.isspace holds for
// them, are refused by int() and float()).
inline bool ascii_space(std::uint32_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

inline bool ascii_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// int(text) in base 10: surrounding whitespace, an optional sign, digits with
// single underscores between them. Texts with more than `max_digits` digits
// are Undecided: the interpreter refuses very long texts by a run-time limit,
// which a program may lower to 640 digits.
template <class C>
Verdict int_text(const C* s, std::size_t n, std::size_t max_digits = 640);

// float(text): surrounding whitespace, an optional sign, then a decimal number
// with optional fraction and exponent (underscores between digits), or inf,
// infinity, nan in any letter case.
template <class C>
Verdict float_text(const C* s, std::size_t n);

// The value float(text) gives for a text that float_text accepted.
template <class C>
double float_value(const C* s, std::size_t n);

// Whether the text holds the code point '.'.
template <class C>
bool has_dot(const C* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] == '.') return true;
  return false;
}

}  // namespace ql::kernels::text
