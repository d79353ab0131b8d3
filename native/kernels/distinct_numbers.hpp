// Distinct values of a column of numbers of one type, read where they lie,
// in the order and with the counts of NumPy's unique: each value becomes a
// 64-bit key whose unsigned order is the numeric order, and the keys are
// counted in an array over their span when the span is small, hashed when a
// wide span holds few of them, radix-sorted otherwise. Plain C++.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kernels/column_view.hpp"

namespace ql::kernels::distinct {

// A number's order key and back. Signed integers flip the sign bit; floats
// flip every bit of a negative number and the sign bit of the others (IEEE
// order for all but NaN, which takes no key here).
template <class T>
struct NumberKey {
  static_assert(std::is_integral_v<T> || std::is_floating_point_v<T>, "numbers only, or Latin8 below");
  using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
               std::conditional_t<sizeof(T) == 2, std::uint16_t,
               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  static constexpr Bits kSign = Bits{1} << (sizeof(T) * 8 - 1);

  static std::uint64_t of(Bits b) {
    if constexpr (std::is_floating_point_v<T>) {
      const Bits m = static_cast<Bits>(Bits{0} - static_cast<Bits>(b >> (sizeof(T) * 8 - 1)));
      return static_cast<Bits>(b ^ (m | kSign));
    } else if constexpr (std::is_signed_v<T>) {
      return static_cast<Bits>(b ^ kSign);
    } else {
      return b;
    }
  }
  static Bits back(std::uint64_t key) {
    const auto k = static_cast<Bits>(key);
    if constexpr (std::is_floating_point_v<T>) {
      return (k & kSign) ? static_cast<Bits>(k ^ kSign) : static_cast<Bits>(~k);
    } else if constexpr (std::is_signed_v<T>) {
      return static_cast<Bits>(k ^ kSign);
    } else {
      return k;
    }
  }
};

// A fixed-width text of at most 8 code points, each at most 255 (NumPy's 'U'
// dtype): its code points packed into one key, the first in the top byte,
// zero-padded as NumPy pads it, so that the keys' order is NumPy's order of
// the texts (code point by code point) and equal keys are equal texts.
struct Latin8 {};
template <>
struct NumberKey<Latin8> {
  using Bits = std::uint64_t;
  static constexpr Bits kSign = Bits{1} << 63;
  static std::uint64_t of(Bits b) { return b; }
  static Bits back(std::uint64_t key) { return key; }
};

// The entries of a column: `n` numbers `stride` bytes apart from `base`, in
// native byte order at any alignment, those whose `keep` byte is set when
// `keep` is given.
struct NumberColumn {
  const char* base = nullptr;
  std::ptrdiff_t stride = 0;
  std::size_t n = 0;
  const std::uint8_t* keep = nullptr;
};

// What the caller asks beside the values: each group's first position, and
// each entry's group (positions count among the entries taken).
struct NumberWants {
  bool first = false, inverse = false;
  // A wide span is left to the caller (Grouped::Wide), which sorts it by
  // other means.
  bool leave_wide = false;
};

enum class Grouped {
  Done,     // `out` holds the groups
  NotHere,  // nothing decided: NaN, both zeros, or a wide span with first
            // positions or groups asked for
  Wide,     // a wide span, left to the caller as asked
};

// The groups in ascending order: each one's key, count and first position
// (when asked for), and each taken entry's group (when asked for).
struct KeyGroups {
  std::vector<std::uint64_t> keys;
  std::vector<std::int64_t> counts, first, inverse;
};

// A span of keys is counted in an array when its slots are at most the
// number of entries taken, or this many.
constexpr std::uint64_t kCountedSlots = 4096;

// The distinct values of the taken entries of a column of T, or NotHere
// where they are not found here: a float column that holds NaN or both zeros
// among them (which of -0.0 and 0.0 NumPy's sort puts first is its own
// choice), or a wide span with first positions or groups asked for.
template <class T>
Grouped group_numbers(const NumberColumn& c, const NumberWants& wants, KeyGroups& out);

extern template Grouped group_numbers<std::int8_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::int16_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::int32_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::int64_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::uint8_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::uint16_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::uint32_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<std::uint64_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<float>(const NumberColumn&, const NumberWants&, KeyGroups&);
extern template Grouped group_numbers<double>(const NumberColumn&, const NumberWants&, KeyGroups&);

// The same for a column of `width` code points an entry (4 bytes each, any
// alignment, native order): NotHere too where the width is over 8 or an
// entry's code point over 255.
Grouped group_latin8(const NumberColumn& c, std::size_t width, const NumberWants& wants, KeyGroups& out);
// The groups' texts, `width` code points each, written to `out`.
void write_latin8(const KeyGroups& g, std::size_t width, void* out);

// The distinct values of `k` sorted numbers (no NaN; -0.0 and 0.0 not both
// present, so that equal values have equal bits) moved to the front of
// `sorted`, each run's length to `counts` when given; returns how many. A
// long run is crossed by doubling steps and a binary search, not entry by
// entry.
template <class T>
std::size_t distinct_runs(T* sorted, std::size_t k, std::int64_t* counts) {
  constexpr std::size_t kShort = 8;
  std::size_t g = 0, i = 0;
  while (i < k) {
    const T x = sorted[i];
    std::size_t end;
    if (i + kShort < k && sorted[i + kShort] == x) {
      // sorted[from] equals x; sorted[to] (or the end) does not.
      std::size_t from = i + kShort, step = 2 * kShort, to;
      for (;;) {
        to = from + step;
        if (to >= k || !(sorted[to] == x)) break;
        from = to;
        step *= 2;
      }
      to = std::min(to, k);
      end = static_cast<std::size_t>(std::upper_bound(sorted + from, sorted + to, x) - sorted);
    } else {
      end = i + 1;
      while (end < k && sorted[end] == x) ++end;
    }
    sorted[g] = x;
    if (counts) counts[g] = static_cast<std::int64_t>(end - i);
    ++g;
    i = end;
  }
  return g;
}

// The groups' values in T, written to `out` (room for keys.size()).
template <class T>
void write_values(const KeyGroups& g, void* out) {
  char* d = static_cast<char*>(out);
  for (std::size_t k = 0; k < g.keys.size(); ++k) {
    const auto b = NumberKey<T>::back(g.keys[k]);
    std::memcpy(d + k * sizeof(T), &b, sizeof(T));
  }
}

}  // namespace ql::kernels::distinct
