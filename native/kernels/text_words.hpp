// Word-level scans of one text given as its code units (1, 2 or 4 bytes wide),
// with the interpreter's notion of whitespace, so that counts and tokens agree
// with `str.strip`, `str.split()` and `str.split(" ")` on the same text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels {

// True for the code points that `str.isspace()` accepts.
bool is_text_space(std::uint32_t c);

// The number of pieces `text.strip().split(" ")` gives: one more than the
// plain spaces between the first and the last non-whitespace code point, and
// 1 for a text that is empty or all whitespace.
template <class U>
std::size_t space_separated_count(const U* p, std::size_t n) {
  std::size_t begin = 0, end = n;
  while (begin < end && is_text_space(p[begin])) ++begin;
  while (end > begin && is_text_space(p[end - 1])) --end;
  std::size_t pieces = 1;
  for (std::size_t i = begin; i < end; ++i) pieces += p[i] == U(' ');
  return pieces;
}

// Calls f(begin, end) for every token of `text.split()`: maximal runs of
// code points that are not whitespace, in order.
template <class U, class F>
void for_each_token(const U* p, std::size_t n, F&& f) {
  std::size_t i = 0;
  while (i < n) {
    while (i < n && is_text_space(p[i])) ++i;
    if (i == n) break;
    std::size_t start = i;
    while (i < n && !is_text_space(p[i])) ++i;
    f(start, i);
  }
}

// Copies the ASCII code points of the text to `out` (room for n bytes) and
// answers how many were kept.
template <class U>
std::size_t keep_ascii(const U* p, std::size_t n, char* out) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] < 0x80) out[k++] = static_cast<char>(p[i]);
  return k;
}

// True when the text has a code point outside ASCII.
template <class U>
bool has_non_ascii(const U* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) return true;
  return false;
}

}  // namespace ql::kernels
