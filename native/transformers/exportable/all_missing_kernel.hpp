// Plain C++ part of the all-missing test: numbers compared the way NumPy's
// membership test compares them once both sides are NumPy numbers (floats
// and integers meet as float64, integers and booleans as exact integers),
// and the scan that leaves each distinct value's verdict to NumPy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "kernels/column_view.hpp"
#include "kernels/exact_number.hpp"
#include "kernels/seeded_hash.hpp"

namespace ql::exportable::kernel {

// Booleans are the integers 0 and 1.
using kernels::Num;

inline bool in_set(const Num& v, const std::vector<Num>& set) {
  for (const Num& b : set)
    if (kernels::same_number(v, b)) return true;
  return false;
}

// Reads element k of a strided one-dimensional buffer of type T, its bytes
// reversed when Swapped (read where it lies: a byte-swapped column is never
// copied to be read). A boolean entry is a byte, true when it is not zero
// (a view of other bytes may hold any): a C++ bool read from a byte other
// than 0 or 1 is undefined.
template <class T, bool Swapped>
T load(const char* data, std::ptrdiff_t stride, std::ptrdiff_t k) {
  if constexpr (std::is_same_v<T, bool>)
    return kernels::load<std::uint8_t>(data + stride * k) != 0;
  else
    return kernels::load<T>(data + stride * k, Swapped);
}

template <class T>
Num to_num(T value) {
  if constexpr (std::is_floating_point_v<T>)
    return Num::of_double(static_cast<double>(value));
  else
    return Num::of_int(static_cast<std::int64_t>(value));
}

// Without NaN among the bad values: every element is one of them.
template <class T, bool Swapped>
bool all_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Num>& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k)
    if (!in_set(to_num(load<T, Swapped>(data, stride, k)), bad)) return false;
  return true;
}

// With NaN among the bad values: every element is NaN or one of the others.
template <class T, bool Swapped>
bool all_nan_or_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Num>& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    T value = load<T, Swapped>(data, stride, k);
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) continue;
    }
    if (!in_set(to_num(value), bad)) return false;
  }
  return true;
}

// An integer column meets the bad values in runs of integers: an integer
// bad value is the run of itself, a float one the run of integers whose
// double it is (none for a fraction or NaN, one integer up to 2**53, up to
// a few thousand beyond: the doubles there lie that far apart).
struct Run {
  std::int64_t lo = 0, hi = 0;
};

// The run of `b` within [lo, hi] (a column's range of values), or false.
inline bool run_of(const Num& b, std::int64_t lo, std::int64_t hi, Run& out) {
  Run r;
  if (b.is_int) {
    r = {b.i, b.i};
  } else {
    constexpr double kTop = 9223372036854775808.0;  // 2**63
    const double d = b.d;
    if (!(d >= -kTop && d <= kTop) || d != std::floor(d)) return false;
    const std::int64_t v = d == kTop ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(d);
    r = {v, v};
    while (r.lo > std::numeric_limits<std::int64_t>::min() && static_cast<double>(r.lo - 1) == d) --r.lo;
    while (r.hi < std::numeric_limits<std::int64_t>::max() && static_cast<double>(r.hi + 1) == d) ++r.hi;
  }
  if (r.hi < lo || r.lo > hi) return false;
  out = {std::max(r.lo, lo), std::min(r.hi, hi)};
  return true;
}

// The runs of the bad values among a column's values [lo, hi].
inline std::vector<Run> runs_of(const std::vector<Num>& bad, std::int64_t lo, std::int64_t hi) {
  std::vector<Run> runs;
  for (const Num& b : bad) {
    Run r;
    if (run_of(b, lo, hi, r)) runs.push_back(r);
  }
  return runs;
}

// Whether every entry of an integer or boolean column (T) lies in one of
// `runs`, which lie within T's range. With one run (the common case: NaN
// and one number), the column is read in blocks without an exit inside, so
// that the compiler takes many entries at a time; the blocks start short, so
// that a column whose first entries fail is answered there.
template <class T, bool Swapped>
bool all_in_runs(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Run>& runs) {
  using Stored = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;
  using U = std::make_unsigned_t<Stored>;
  if (runs.size() != 1) {
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      const std::int64_t v = load<T, Swapped>(data, stride, k);
      bool in = false;
      for (const Run& r : runs) in = in || (r.lo <= v && v <= r.hi);
      if (!in) return false;
    }
    return true;
  }
  const U lo = static_cast<U>(runs[0].lo);
  const U width = static_cast<U>(static_cast<U>(runs[0].hi) - lo);
  auto block = [&](std::ptrdiff_t from, std::ptrdiff_t to, auto step) {
    U out = 0;
    for (std::ptrdiff_t k = from; k < to; ++k) {
      const U v = static_cast<U>(static_cast<Stored>(load<T, Swapped>(data, step, k)));
      out |= static_cast<U>(static_cast<U>(v - lo) > width);
    }
    return out == 0;
  };
  std::ptrdiff_t size = 16;
  for (std::ptrdiff_t k = 0; k < n; k += size, size = std::min<std::ptrdiff_t>(2 * size, 4096)) {
    const std::ptrdiff_t to = std::min(n, k + size);
    const bool in = stride == static_cast<std::ptrdiff_t>(sizeof(T))
                        ? block(k, to, std::integral_constant<std::ptrdiff_t, sizeof(T)>{})
                        : block(k, to, stride);
    if (!in) return false;
  }
  return true;
}

// The scan with NaN among the bad values for a column whose verdicts NumPy
// gives (np.isin of each NumPy scalar: its comparison dtype depends on the
// column's dtype, the bad values and, for a few bad values, the value
// itself). A verdict depends on the value alone, so each entry is read as
// its bits: NaN passes here, as float(v) finds it, and `ask` gives the
// verdict of each value not met before. The scan stops at the first false
// verdict, so every value it has met was a true one.

// Sixteen bytes: a long double as NumPy stores it.
struct Wide {
  std::uint64_t lo = 0, hi = 0;
  bool operator==(const Wide& o) const { return lo == o.lo && hi == o.hi; }
};

// How float(v) of an entry finds NaN, by the entry's type.
enum class NanOf { none, half, single, dbl, extended };

// The x87 extended double fills 10 of its 16 bytes; the other 6 are padding,
// which may hold anything and is no part of the value.
constexpr bool kExtendedPadding = std::numeric_limits<long double>::digits == 64 && sizeof(long double) == 16;

// An entry's bits as the scan keys them: its padding cleared.
template <class Word, NanOf Nan>
Word value_bits(Word w) {
  if constexpr (Nan == NanOf::extended && kExtendedPadding) w.hi &= 0xffff;  // little-endian x87
  return w;
}

template <NanOf Nan, class Word>
bool float_is_nan(const Word& w) {
  if constexpr (Nan == NanOf::none) {
    return false;
  } else if constexpr (Nan == NanOf::half) {
    return (w & 0x7fffu) > 0x7c00u;
  } else if constexpr (Nan == NanOf::single) {
    return (w & 0x7fffffffu) > 0x7f800000u;
  } else if constexpr (Nan == NanOf::dbl) {
    return (w & 0x7fffffffffffffffu) > 0x7ff0000000000000u;
  } else {
    static_assert(sizeof(long double) == sizeof(Word));
    if constexpr (kExtendedPadding) {
      // A normal number (its exponent neither 0 nor all ones, its explicit
      // integer bit set) or a zero, read from the bits.
      const unsigned exponent = static_cast<unsigned>(w.hi & 0x7fff);
      if (exponent != 0 && exponent != 0x7fff && (w.lo >> 63) != 0) return false;
      if (exponent == 0 && w.lo == 0) return false;
    }
    // Anything else as float(v) finds it: converted to a double, which is
    // NaN for the x87 encodings that are no number too.
    long double v;
    std::memcpy(&v, &w, sizeof v);
    return std::isnan(static_cast<double>(v));
  }
}

struct BitsHash {
  std::size_t operator()(std::uint64_t w) const noexcept { return kernels::SeededHasher()(w); }
  std::size_t operator()(const Wide& w) const noexcept {
    return kernels::SeededHasher()(std::string_view(reinterpret_cast<const char*>(&w), sizeof w));
  }
};

// The values met, each by its bits: the first few in a row that the scan
// checks before anything else (a column of missing values holds one or two),
// the others in a seeded table.
template <class Word>
class ValuesMet {
 public:
  using Key = std::conditional_t<std::is_same_v<Word, Wide>, Wide, std::uint64_t>;

  bool has(const Key& k) const {
    for (int i = 0; i < first_count_; ++i)
      if (first_[i] == k) return true;
    return !more_.empty() && more_.count(k) != 0;
  }
  void add(const Key& k) {
    if (first_count_ < kFirst)
      first_[first_count_++] = k;
    else
      more_.insert(k);
  }

 private:
  static constexpr int kFirst = 4;
  Key first_[kFirst] = {};
  int first_count_ = 0;
  std::unordered_set<Key, BitsHash> more_;
};

// Whether every entry of `c` (data, stride, size) is NaN or a value whose
// verdict `ask(bits)` is true, the entry's bits in native order. `ask` may
// run code that moves the column: it reads `c` afresh (or raises) before it
// returns, and the scan reads `c` as it then stands. A block of entries that
// all are NaN or the value met last (a column of missing values holds one
// or two values) is passed in one test without an exit inside, which the
// compiler may take many entries at a time; the blocks start short.
template <class Word, NanOf Nan, bool Swapped, class Col, class Ask>
bool all_nan_or_asked(const Col& c, Ask&& ask) {
  using Key = typename ValuesMet<Word>::Key;
  ValuesMet<Word> met;
  auto word = [&](std::ptrdiff_t k, std::ptrdiff_t stride) {
    return value_bits<Word, Nan>(kernels::load<Word>(c.data + stride * k, Swapped));
  };
  bool have_last = false;
  Key last{};
  auto passes = [&](const Word& w) {
    if constexpr (std::is_same_v<Word, Wide>)
      return Key(w) == last || float_is_nan<Nan>(w);
    else
      return (Key(w) == last) | float_is_nan<Nan>(w);
  };
  auto block_passes = [&](std::ptrdiff_t from, std::ptrdiff_t to, auto stride) {
    bool all = true;
    for (std::ptrdiff_t k = from; k < to; ++k) all &= passes(word(k, stride));
    return all;
  };
  std::ptrdiff_t size = 16;
  for (std::ptrdiff_t from = 0; from < c.size; from += size, size = std::min<std::ptrdiff_t>(2 * size, 4096)) {
    const std::ptrdiff_t to = std::min(c.size, from + size);
    if (have_last && (c.stride == static_cast<std::ptrdiff_t>(sizeof(Word))
                          ? block_passes(from, to, std::integral_constant<std::ptrdiff_t, sizeof(Word)>{})
                          : block_passes(from, to, c.stride)))
      continue;
    for (std::ptrdiff_t k = from; k < to; ++k) {
      const Word w = word(k, c.stride);
      if (float_is_nan<Nan>(w)) continue;
      const Key key = w;
      if (!met.has(key)) {
        if (!ask(w)) return false;
        met.add(key);
      }
      last = key;
      have_last = true;
    }
  }
  return true;
}

}  // namespace ql::exportable::kernel
