// A column of floats split into its numbers and its NaNs, in the column's
// own type, and the distinct numbers of a sorted run with their counts. Every
// entry's verdict is a value, never a jump: on a column where NaN and numbers
// mix at random a jump on each entry mispredicts every other one. Plain C++.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/column_view.hpp"
#include "kernels/float_rules.hpp"

namespace ql::kernels {

template <class F>
using FloatBits = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;

template <class F>
struct FloatSplit {
  std::size_t numbers = 0;  // written to the front of `out`, in the column's order
  std::size_t nans = 0;
  // The AND and the OR of the NaNs' bit patterns: one pattern when they are
  // equal.
  FloatBits<F> nan_and = ~FloatBits<F>{0}, nan_or = 0;
  bool negative_zero = false, positive_zero = false;
};

namespace float_split_detail {

template <class F>
constexpr FloatBits<F> kSign = FloatBits<F>{1} << (sizeof(F) * 8 - 1);
// The NaNs and the zeros among the entries `bits(i)` gives, those `keep`
// marks: reductions into integers only, which the compiler turns into
// vector code where `bits` reads one entry after another.
template <class F, class Read>
void survey(std::size_t n, const std::uint8_t* keep, Read bits, FloatSplit<F>& s) {
  using Bits = FloatBits<F>;
  constexpr std::size_t kChunk = std::size_t{1} << 16;  // counts that fit in Bits
  Bits negative_zero = 0, positive_zero = 0, nan_and = ~Bits{0}, nan_or = 0;
  for (std::size_t from = 0; from < n; from += kChunk) {
    const std::size_t to = std::min(n, from + kChunk);
    Bits nans = 0;
    for (std::size_t i = from; i < to; ++i) {
      const Bits b = bits(i);
      const Bits taken = keep ? Bits{keep[i] != 0} : Bits{1};
      const Bits nan = taken & Bits{nan_from_bits<Bits>(b)};
      nans += nan;
      // A number stands in as the pattern that changes neither.
      nan_and &= b | (nan - 1);
      nan_or |= b & (0 - nan);
      negative_zero |= taken & Bits{b == kSign<F>};
      positive_zero |= taken & Bits{b == 0};
    }
    s.nans += nans;
  }
  s.nan_and = nan_and;
  s.nan_or = nan_or;
  s.negative_zero = negative_zero != 0;
  s.positive_zero = positive_zero != 0;
}

}  // namespace float_split_detail

// The entries of `n` floats `stride` bytes apart from `base` (any sign, any
// alignment; bytes reversed when `swapped`), those whose `keep` byte is set
// when `keep` is given: the numbers to `out` (room for n), the NaNs counted.
template <class F>
FloatSplit<F> split_nan(const char* base, std::ptrdiff_t stride, std::size_t n, bool swapped,
                        const std::uint8_t* keep, F* out) {
  using Bits = FloatBits<F>;
  FloatSplit<F> s;
  const bool packed = !swapped && stride == static_cast<std::ptrdiff_t>(sizeof(F));
  auto at = [&](std::size_t i) { return load<Bits>(base + static_cast<std::ptrdiff_t>(i) * stride, swapped); };
  auto next = [&](std::size_t i) { return load<Bits>(base + i * sizeof(F)); };
  if (packed) {
    float_split_detail::survey<F>(n, keep, next, s);
  } else {
    float_split_detail::survey<F>(n, keep, at, s);
  }
  if (s.nans == 0 && !keep) {
    // Every entry is a number: a copy.
    if (packed) {
      if (n) std::memcpy(out, base, n * sizeof(F));
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const Bits b = at(i);
        std::memcpy(out + i, &b, sizeof(F));
      }
    }
    s.numbers = n;
    return s;
  }
  // The numbers moved to the front.
  auto split = [&](auto read) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Bits b = read(i);
      std::memcpy(out + k, &b, sizeof(F));
      const bool taken = keep ? keep[i] != 0 : true;
      k += taken & !nan_from_bits<Bits>(b);
    }
    s.numbers = k;
  };
  if (packed) {
    split(next);
  } else {
    split(at);
  }
  return s;
}

// The distinct values of `k` sorted numbers (no NaN; -0.0 and 0.0 not both
// present, so that equal values have equal bits) written to the front of
// `sorted` in place, each run's length to `counts` (room for k) when given;
// returns how many.
template <class F>
std::size_t distinct_sorted(F* sorted, std::size_t k, std::int64_t* counts) {
  if (k == 0) return 0;
  // The run is sorted: a value starts a group when it differs from the one
  // before it, which is held in a register rather than read back from the
  // group just written.
  std::size_t g = 1;
  F previous = sorted[0];
  if (!counts) {
    for (std::size_t i = 1; i < k; ++i) {
      const F x = sorted[i];
      const bool fresh = x != previous;
      previous = x;
      sorted[g] = x;
      g += fresh;
    }
    return g;
  }
  // Each run's first position, then the counts as the gaps between them.
  counts[0] = 0;
  for (std::size_t i = 1; i < k; ++i) {
    const F x = sorted[i];
    const bool fresh = x != previous;
    previous = x;
    sorted[g] = x;
    counts[g] = static_cast<std::int64_t>(i);
    g += fresh;
  }
  for (std::size_t j = 0; j + 1 < g; ++j) counts[j] = counts[j + 1] - counts[j];
  counts[g - 1] = static_cast<std::int64_t>(k) - counts[g - 1];
  return g;
}

}  // namespace ql::kernels
