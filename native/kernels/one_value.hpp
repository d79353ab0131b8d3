// Whether the entries of a column that are not left out hold one distinct
// value, as NumPy's unique counts them (every NaN one value, -0.0 and 0.0
// one value): read in place, in the column's own type, and stopped at the
// second value. Plain C++.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/column_view.hpp"
#include "kernels/float_rules.hpp"

namespace ql::kernels {

enum class OneValue { None, One, Several, Undecided };

// Entry types read by their stored bits: NumPy's float16 (binary16) and its
// bool (one byte, any byte but zero true). The other entry types are stored
// as themselves.
struct Half {
  using Stored = std::uint16_t;
};
struct Bool {
  using Stored = std::uint8_t;
};

namespace one_value_detail {

template <class T, class = void>
struct StoredOf {
  using type = T;
};
template <class T>
struct StoredOf<T, std::void_t<typename T::Stored>> {
  using type = typename T::Stored;
};

}  // namespace one_value_detail

template <class T>
using Stored = typename one_value_detail::StoredOf<T>::type;

namespace one_value_detail {

// NumPy's == and isnan for entries of type T, on their stored values: one
// value (the answer a bool) or a vector of them in the compiler's vector
// extension (the answer lanes as wide, all ones or zero). By reference, as
// the float rules take their vectors (kernels/float_rules.hpp).
template <class T, class V, class M>
[[gnu::always_inline]] inline void equal_as(const V& x, const V& y, M& eq) {
  if constexpr (std::is_same_v<T, Half>) {
    half_equal<V, M>(x, y, eq);
  } else if constexpr (std::is_same_v<T, Bool>) {
    eq = (x != 0) == (y != 0);
  } else {
    eq = x == y;
  }
}

template <class T, class V, class M>
[[gnu::always_inline]] inline void nan_as(const V& x, M& nan) {
  if constexpr (std::is_same_v<T, Half>) {
    nan_from_bits<std::uint16_t, V, M>(x, nan);
  } else if constexpr (std::is_floating_point_v<T>) {
    nan = x != x;
  } else {
    nan = M{};
  }
}

template <class T>
bool is_nan(const Stored<T>& x) {
  bool nan;
  nan_as<T, Stored<T>, bool>(x, nan);
  return nan;
}

}  // namespace one_value_detail

// Whether x is the value `first` as NumPy's unique tells values apart: equal
// to it by the type's == (-0.0 and 0.0 one value), or a NaN where every NaN
// counts as `first` (`nan_is_first`: unique's equal_nan, `first` a NaN). A
// NaN equals nothing, so the two tests never both hold. Entries of type T by
// their stored values: one (`nan_is_first` and `same` bools) or a vector of
// lanes (`nan_is_first` and `same` lanes all ones or zero). Bitwise, not
// short-circuit, so that the compiler makes no jump on the entry.
template <class T, class V, class M>
[[gnu::always_inline]] inline void same_unique_value(const V& x, const V& first, const M& nan_is_first, M& same) {
  M eq, nan;
  one_value_detail::equal_as<T, V, M>(x, first, eq);
  one_value_detail::nan_as<T, V, M>(x, nan);
  same = eq | (nan_is_first & nan);
}

// The same for one entry.
template <class T>
[[gnu::always_inline]] inline bool same_unique_value(const Stored<T>& x, const Stored<T>& first, bool nan_is_first) {
  bool same;
  same_unique_value<T, Stored<T>, bool>(x, first, nan_is_first, same);
  return same;
}

namespace one_value_detail {

// Entries compared a block at a time: the verdicts of a block are gathered
// with no branch on the data, so a column where values and NaN mix at random
// costs what a uniform one does.
constexpr std::size_t kBlock = 256;

}  // namespace one_value_detail

// How many of `blocks` blocks of kBlock entries of T, stored one after
// another at `p` (native order, any alignment), hold only entries settled
// against `first` (same_unique_value, a NaN counting as `first` when
// `nan_settled`); stops at the first block that holds another. With
// `signalling` (float entries only), sets it when an entry it read is a
// signalling NaN (kernels/signalling_nan.hpp). In AVX2's vectors where the
// float kernel's loops are 32 bytes wide or more (FloatMarks::vector_bytes),
// else in 16-byte ones.
// For T among the integers, float, double, long double, Half and Bool.
template <class T>
std::size_t settled_blocks(const char* p, std::size_t blocks, const Stored<T>& first, bool nan_settled,
                           bool* signalling);

// Whether one of the n float32 stored one after another at p (native order,
// any alignment) is a signalling NaN, in vectors of that width.
bool any_signalling_packed(const char* p, std::size_t n);

// `n` entries of T, `stride` bytes apart from `base` (any sign, any
// alignment), their bytes reversed when `swapped`. `left_out(values, m, out)`
// marks in `out` which of `m` values (stored values of T, native order, one
// after another) are left out, and returns false when it cannot say (the
// answer is then Undecided). `nan_left_out`: every NaN is left out (what
// `left_out` says of one), so a NaN needs no asking. `watch_signalling`
// (float entries): Undecided when any entry of the column is a signalling
// NaN, wherever it lies, the entries after the second value read too.
template <class T, class LeftOut>
OneValue one_value(const char* base, std::ptrdiff_t stride, std::size_t n, bool swapped, bool nan_left_out,
                   LeftOut&& left_out, bool watch_signalling = false) {
  using namespace one_value_detail;
  using S = Stored<T>;
  alignas(64) S values[kBlock];
  std::uint8_t out[kBlock];
  const bool packed = !swapped && stride == static_cast<std::ptrdiff_t>(sizeof(S));
  const auto at = [&](std::size_t i) { return base + static_cast<std::ptrdiff_t>(i) * stride; };
  // Entries from `from` into `values`, in native order.
  auto read = [&](std::size_t from, std::size_t m) {
    if (!swapped) {
      copy_strided(at(from), stride, m, sizeof(S), reinterpret_cast<char*>(values));
      return;
    }
    for (std::size_t k = 0; k < m; ++k) values[k] = load<S>(at(from + k), true);
  };
  bool signalling = false;
  bool* const watch = watch_signalling && std::is_same_v<T, float> ? &signalling : nullptr;
  // The entries from `from` to `to` looked at for a signalling NaN alone.
  auto watch_rest = [&](std::size_t from, std::size_t to) {
    if (!watch || signalling || from >= to) return;
    if (packed) {
      signalling = any_signalling_packed(at(from), to - from);
      return;
    }
    for (std::size_t i = from; i < to && !signalling; i += kBlock) {
      const std::size_t m = std::min(kBlock, to - i);
      read(i, m);
      signalling = any_signalling_packed(reinterpret_cast<const char*>(values), m);
    }
  };

  // The first entry kept.
  std::size_t i = 0;
  S first{};
  bool found = false;
  while (i < n && !found) {
    const std::size_t m = std::min(kBlock, n - i);
    read(i, m);
    if (!left_out(static_cast<const S*>(values), m, out)) return OneValue::Undecided;
    std::size_t k = 0;
    while (k < m && out[k]) ++k;
    if (k < m) {
      std::memcpy(&first, values + k, sizeof first);
      found = true;
    }
    i += k < m ? k + 1 : m;
  }
  watch_rest(0, i);
  if (signalling) return OneValue::Undecided;
  if (!found) return OneValue::None;

  // The rest: an entry is settled when it is the first's value or a NaN
  // left out; the first block holding another is asked about, its unsettled
  // entries at once, and the first of them kept is a second value.
  const bool nan_settled = one_value_detail::is_nan<T>(first) || nan_left_out;
  while (i < n) {
    std::size_t m = std::min(kBlock, n - i);
    if (packed && m == kBlock) {
      // Whole blocks read in place.
      const std::size_t blocks = (n - i) / kBlock;
      const std::size_t settled = settled_blocks<T>(at(i), blocks, first, nan_settled, watch);
      i += settled * kBlock;
      if (settled == blocks) continue;
    } else {
      // A block gathered, the rest of a short one filled with the first
      // value, which is settled.
      read(i, m);
      std::fill(values + m, values + kBlock, first);
      if (settled_blocks<T>(reinterpret_cast<const char*>(values), 1, first, nan_settled, watch) == 1) {
        i += m;
        continue;
      }
    }
    if (signalling) return OneValue::Undecided;
    read(i, m);
    std::size_t asked = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const S x = values[k];
      values[asked] = x;
      asked += !same_unique_value<T>(x, first, nan_settled);
    }
    if (!left_out(static_cast<const S*>(values), asked, out)) return OneValue::Undecided;
    for (std::size_t k = 0; k < asked; ++k) {
      if (!out[k]) {
        watch_rest(i + m, n);
        return signalling ? OneValue::Undecided : OneValue::Several;
      }
    }
    i += m;
  }
  return signalling ? OneValue::Undecided : OneValue::One;
}

}  // namespace ql::kernels
