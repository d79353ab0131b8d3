// Whether the entries of a column of numbers that are not left out hold one
// distinct value, as NumPy's unique counts them (every NaN one value, -0.0
// and 0.0 one value): read in place, in the column's own type, and stopped
// at the second value. Plain C++.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernels/column_view.hpp"

namespace ql::kernels {

enum class OneValue { None, One, Several, Undecided };

namespace one_value_detail {

template <class T>
bool is_nan(T x) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(x);
  } else {
    return false;
  }
}

}  // namespace one_value_detail

// Whether x is the value `first` as NumPy's unique tells values apart: equal
// to it by the type's == (-0.0 and 0.0 one value), or a NaN where every NaN
// counts as `first` (`nan_is_first`: unique's equal_nan, `first` a NaN). A
// NaN equals nothing, so the two tests never both hold. Bitwise, not
// short-circuit, so that the compiler makes no jump on the entry.
template <class T>
[[gnu::always_inline]] inline bool same_unique_value(T x, T first, bool nan_is_first) {
  return (x == first) | (nan_is_first & one_value_detail::is_nan(x));
}

namespace one_value_detail {

// Whether x needs asking about: neither the first value nor a NaN that
// counts as settled (`nan_settled`: the first value is a NaN, every NaN
// being one value, or every NaN is left out).
template <class T>
bool unsettled(T x, T first, bool nan_settled) {
  return !same_unique_value(x, first, nan_settled);
}

// Entries compared a block at a time: the verdicts of a block are gathered
// with no branch on the data, so a column where values and NaN mix at random
// costs what a uniform one does.
constexpr std::size_t kBlock = 256;

}  // namespace one_value_detail

// `n` entries of T, `stride` bytes apart from `base` (any sign, any
// alignment), their bytes reversed when `swapped`. `left_out(values, m, out)`
// marks in `out` which of `m` values (native order, one after another) are
// left out, and returns false when it cannot say (the answer is then
// Undecided). `nan_left_out`: every NaN is left out (what `left_out` says of
// one), so a NaN needs no asking.
template <class T, class LeftOut>
OneValue one_value(const char* base, std::ptrdiff_t stride, std::size_t n, bool swapped, bool nan_left_out,
                   LeftOut&& left_out) {
  using namespace one_value_detail;
  T values[kBlock];
  std::uint8_t out[kBlock];
  const bool packed = !swapped && stride == static_cast<std::ptrdiff_t>(sizeof(T));
  auto read = [&](std::size_t from, std::size_t m) {
    if (packed) {
      copy_strided(base + static_cast<std::ptrdiff_t>(from) * stride, stride, m, sizeof(T),
                   reinterpret_cast<char*>(values));
      return;
    }
    for (std::size_t k = 0; k < m; ++k)
      values[k] = load<T>(base + static_cast<std::ptrdiff_t>(from + k) * stride, swapped);
  };

  // The first entry kept.
  std::size_t i = 0;
  T first{};
  bool found = false;
  while (i < n && !found) {
    const std::size_t m = std::min(kBlock, n - i);
    read(i, m);
    if (!left_out(static_cast<const T*>(values), m, out)) return OneValue::Undecided;
    std::size_t k = 0;
    while (k < m && out[k]) ++k;
    if (k < m) {
      first = values[k];
      found = true;
    }
    i += k < m ? k + 1 : m;
  }
  if (!found) return OneValue::None;

  // The rest: an entry is settled when it equals the first (a NaN equals a
  // NaN here) or is a NaN left out; the others are asked about, a block's
  // worth at once, and the first one kept is a second value.
  const bool nan_settled = is_nan(first) || nan_left_out;
  while (i < n) {
    const std::size_t m = std::min(kBlock, n - i);
    bool any = false;
    if (packed) {
      // Read in place, one entry after another.
      const char* p = base + static_cast<std::ptrdiff_t>(i) * stride;
      for (std::size_t k = 0; k < m; ++k) {
        any |= unsettled(load<T>(p + k * sizeof(T)), first, nan_settled);
      }
    } else {
      for (std::size_t k = 0; k < m; ++k) {
        any |= unsettled(load<T>(base + static_cast<std::ptrdiff_t>(i + k) * stride, swapped), first, nan_settled);
      }
    }
    if (any) {
      read(i, m);
      std::size_t asked = 0;
      for (std::size_t k = 0; k < m; ++k) {
        const T x = values[k];
        values[asked] = x;
        asked += unsettled(x, first, nan_settled);
      }
      if (!left_out(static_cast<const T*>(values), asked, out)) return OneValue::Undecided;
      for (std::size_t k = 0; k < asked; ++k)
        if (!out[k]) return OneValue::Several;
    }
    i += m;
  }
  return OneValue::One;
}

}  // namespace ql::kernels
