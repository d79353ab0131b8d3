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
#include <optional>
#include <type_traits>
#include <vector>

#include "kernels/column_view.hpp"
#include "kernels/distinct_keys.hpp"
#include "kernels/exact_number.hpp"
#include "kernels/float_rules.hpp"
#include "kernels/member_keys.hpp"

namespace ql::exportable::kernel {

// Booleans are the integers 0 and 1.
using kernels::Num;

// The bad values, for finding a number among them as NumPy's membership
// test finds it: an integer among the integers exactly, and among the
// floats (or any number among them all) through doubles. A few are compared
// in turn, more are hashed, so that a long list costs a look-up an entry.
class NumSet {
 public:
  explicit NumSet(const std::vector<Num>& bad) {
    for (const Num& b : bad) {
      if (b.is_int)
        ints_.add(b.i);
      else
        doubles_.add(b.d);
      as_doubles_.add(b.as_double());
    }
  }

  bool contains(const Num& v) const {
    if (!v.is_int) return as_doubles_.contains(v.d);
    return ints_.contains(v.i) || (!doubles_.empty() && doubles_.contains(static_cast<double>(v.i)));
  }

 private:
  kernels::MemberKeys<std::int64_t> ints_;
  kernels::MemberKeys<double> doubles_;
  kernels::MemberKeys<double> as_doubles_;
};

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
bool all_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const NumSet& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k)
    if (!bad.contains(to_num(load<T, Swapped>(data, stride, k)))) return false;
  return true;
}

// With NaN among the bad values: every element is NaN or one of the others.
template <class T, bool Swapped>
bool all_nan_or_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const NumSet& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    T value = load<T, Swapped>(data, stride, k);
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) continue;
    }
    if (!bad.contains(to_num(value))) return false;
  }
  return true;
}

// The int64 whose decimal text, as str() writes it, is s[0..n): an optional
// minus, then digits without a leading zero ("0" alone), or false.
inline bool int64_of_decimal(const unsigned char* s, std::size_t n, std::int64_t& out) {
  const bool minus = n > 0 && s[0] == '-';
  const std::size_t from = minus ? 1 : 0;
  if (n == from || n - from > 19 || (s[from] == '0' && (n - from > 1 || minus))) return false;
  std::uint64_t v = 0;
  for (std::size_t k = from; k < n; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = 10 * v + static_cast<std::uint64_t>(s[k] - '0');  // 19 digits fit
  }
  const std::uint64_t most = minus ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (v > most) return false;
  out = minus ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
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

// The runs of the bad values among a column's values [lo, hi], in order,
// those that overlap or touch made one: 1, 2, ..., 999 are the run 1..999.
inline std::vector<Run> runs_of(const std::vector<Num>& bad, std::int64_t lo, std::int64_t hi) {
  std::vector<Run> runs;
  for (const Num& b : bad) {
    Run r;
    if (run_of(b, lo, hi, r)) runs.push_back(r);
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.lo < b.lo; });
  std::size_t kept = 0;
  for (const Run& r : runs) {
    Run& last = runs[kept == 0 ? 0 : kept - 1];
    if (kept != 0 && (last.hi == std::numeric_limits<std::int64_t>::max() || r.lo <= last.hi + 1))
      last.hi = std::max(last.hi, r.hi);
    else
      runs[kept++] = r;
  }
  runs.resize(kept);
  return runs;
}

// Whether block(from, to, stride) holds for every block of a strided buffer
// of T, the stride a constant where the entries lie side by side: a block is
// tested without an exit inside, so that the compiler takes many entries at
// a time; the blocks start short, so that a column whose first entries fail
// is answered there.
template <class T, class Block>
bool in_blocks(std::ptrdiff_t stride, std::ptrdiff_t n, Block block) {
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

// Whether test(entry) holds for every entry of a strided buffer of T.
template <class T, bool Swapped, class Test>
bool all_in_blocks(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, Test test) {
  return in_blocks<T>(stride, n, [&](std::ptrdiff_t from, std::ptrdiff_t to, auto step) {
    bool all = true;
    for (std::ptrdiff_t k = from; k < to; ++k) all &= test(load<T, Swapped>(data, step, k));
    return all;
  });
}

// Runs spanning fewer integers than this (and not many more than the
// column has entries) are looked up in a table of one bit an integer.
constexpr std::uint64_t kRunTableBits = std::uint64_t{1} << 24;

// The integers of sorted, separate runs: a bit each over the span of the
// runs, one bit past it standing for every integer outside.
class RunTable {
 public:
  explicit RunTable(const std::vector<Run>& runs)
      : lo_(static_cast<std::uint64_t>(runs.front().lo)),
        outside_(static_cast<std::uint64_t>(runs.back().hi) - lo_ + 1),
        words_(outside_ / 64 + 1, 0) {
    for (const Run& r : runs)
      for (std::uint64_t at = static_cast<std::uint64_t>(r.lo) - lo_, end = static_cast<std::uint64_t>(r.hi) - lo_;; ++at) {
        words_[at / 64] |= std::uint64_t{1} << (at % 64);
        if (at == end) break;
      }
  }
  bool contains(std::int64_t v) const {
    const std::uint64_t at = std::min(static_cast<std::uint64_t>(v) - lo_, outside_);
    return (words_[at / 64] >> (at % 64)) & 1;
  }

 private:
  std::uint64_t lo_, outside_;
  std::vector<std::uint64_t> words_;
};

// Whether v lies in one of sorted, separate runs: the last run starting at
// or below v found by halving, without a branch a step.
inline bool in_sorted_runs(const std::vector<Run>& runs, std::int64_t v) {
  const Run* base = runs.data();
  std::size_t len = runs.size();
  while (len > 1) {
    const std::size_t half = len / 2;
    base = base[half].lo <= v ? base + half : base;
    len -= half;
  }
  return base->lo <= v && v <= base->hi;
}

// Whether every entry of an integer or boolean column (T) lies in one of
// `runs` (sorted and separate, within T's range). One run (NaN and one
// number, or consecutive numbers) is one subtraction and one comparison an
// entry; more are a table of bits when they span few integers, else found
// by halving.
template <class T, bool Swapped>
bool all_in_runs(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Run>& runs) {
  using Stored = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;
  using U = std::make_unsigned_t<Stored>;
  if (runs.empty()) return n == 0;
  if (runs.size() == 1) {
    // Folded into a word of the column's own width, which the compiler
    // takes many entries at a time, as many as a narrow type allows.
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
    return in_blocks<T>(stride, n, block);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(runs.back().hi) - static_cast<std::uint64_t>(runs.front().lo);
  if (span < kRunTableBits && span / 64 <= static_cast<std::uint64_t>(n) + 1024) {
    const RunTable table(runs);
    return all_in_blocks<T, Swapped>(data, stride, n, [&](T v) { return table.contains(static_cast<std::int64_t>(v)); });
  }
  return all_in_blocks<T, Swapped>(data, stride, n, [&](T v) { return in_sorted_runs(runs, static_cast<std::int64_t>(v)); });
}

// The scan with NaN among the bad values for a column whose verdicts NumPy
// gives (np.isin of each NumPy scalar: its comparison dtype depends on the
// column's dtype, the bad values and, for a few bad values, the value
// itself). A verdict depends on the value alone, so each entry is read as
// its bits: NaN passes here, as float(v) finds it, and `ask` gives the
// verdicts of the values not met before, many in one asking. The scan stops
// at the first asking that finds a false verdict.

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

// Whether an entry (its bits) is NaN as float(v) finds it: NumPy's isnan
// for the binary formats (kernels::nan_from_bits), a long double through
// its double.
template <NanOf Nan, class Word>
bool float_is_nan(const Word& w) {
  if constexpr (Nan == NanOf::none) {
    return false;
  } else if constexpr (Nan == NanOf::half) {
    return kernels::nan_from_bits<std::uint16_t>(w);
  } else if constexpr (Nan == NanOf::single) {
    return kernels::nan_from_bits<std::uint32_t>(w);
  } else if constexpr (Nan == NanOf::dbl) {
    return kernels::nan_from_bits<std::uint64_t>(w);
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

// Any integer of NumPy's integer dtypes, exactly.
__extension__ typedef __int128 Exact;

struct IntLimits {
  Exact lo = 0, hi = 0;
};

// The range of a NumPy integer dtype (kind 'i' or 'u'), or of a boolean one
// ('b') as NumPy's table of integers reads it: as unsigned bytes.
inline IntLimits int_limits(char kind, int itemsize) {
  const int bits = 8 * itemsize;
  if (kind == 'i') return {-(Exact{1} << (bits - 1)), (Exact{1} << (bits - 1)) - 1};
  return {0, (Exact{1} << bits) - 1};
}

// The value of an entry of such a dtype from its bits (in native order, in
// the low `itemsize` bytes of `bits`).
inline Exact exact_of(char kind, int itemsize, std::uint64_t bits) {
  if (kind == 'b') return bits != 0;
  const int shift = 64 - 8 * itemsize;
  if (kind == 'i') return static_cast<std::int64_t>(bits << shift) >> shift;
  return bits;
}

// Whether NumPy's table of the integers [bad_lo, bad_hi] takes values lying
// within [lo, hi] of a dtype of range `d`: the offset of each value from
// bad_lo, once the values beyond the bad ones are set aside, fits `d` (the
// test of NumPy 1.24.4, where the tests run, and of 1.26.4 alike).
inline bool table_offsets_fit(Exact lo, Exact hi, Exact bad_lo, Exact bad_hi, IntLimits d) {
  return std::min(hi, bad_hi) - bad_lo <= d.hi && std::max(lo, bad_lo) - bad_lo >= d.lo;
}

// Whether every one of `values` equals one of sorted[0..n) (ascending, no
// NaN), as C compares. The values are sorted and met in order, each
// searched for from where the last was found in steps that double, then
// by halving: many values cost about a pass over the bad values, a few
// values a search each. A value that equals nothing, itself included (a
// NaN), equals no bad value either.
template <class C>
bool all_among_sorted(std::vector<C>& values, const C* sorted, std::size_t n) {
  for (const C& v : values)
    if (!(v == v)) return false;
  std::sort(values.begin(), values.end());
  const C* at = sorted;
  const C* const end = sorted + n;
  for (const C& v : values) {
    std::size_t step = 1;
    for (;;) {
      const C* probe = static_cast<std::size_t>(end - at) > step ? at + step : end;
      if (probe == end || !(*probe < v)) {
        at = std::lower_bound(at, probe, v);
        break;
      }
      at = probe + 1;
      step *= 2;
    }
    if (at == end || !(*at == v)) return false;
  }
  return true;
}

// The bits a long double is hashed by.
inline std::uint64_t key_bits(const Wide& w) { return w.lo ^ (w.hi * 0x9E3779B97F4A7C15u); }

// The values met, each by its bits: the first few in a row that the scan
// checks before anything else (a column of missing values holds one or two),
// the others in the key table.
template <class Word>
class ValuesMet {
 public:
  using Key = std::conditional_t<std::is_same_v<Word, Wide>, Wide, std::uint64_t>;

  // Whether the value was not met before.
  bool add(const Key& k) {
    for (int i = 0; i < first_count_; ++i)
      if (first_[i] == k) return false;
    if (first_count_ < kFirst) {
      first_[first_count_++] = k;
      return true;
    }
    if (!more_) more_.emplace();
    return more_->insert(k).second;
  }

  // How many values were met (at most a few more than the first ones).
  std::size_t count() const { return more_ ? more_->size() + kFirst : static_cast<std::size_t>(first_count_); }

 private:
  static constexpr int kFirst = 4;
  Key first_[kFirst] = {};
  int first_count_ = 0;
  std::optional<kernels::DistinctKeys<Key>> more_;
};

// The values met lately, a slot each by the value's hash: a value met again
// while its slot still holds it is not passed on again. For verdicts that
// cost no call of the interpreter's and are the same at each asking: a value
// passed on twice (another took its slot between) costs a second verdict,
// never changes one, and the slots take no more room as values come.
template <class Key>
class RecentValues {
 public:
  RecentValues() : slots_(kSlots), used_(kSlots, 0) {}

  // Whether the value was not found in its slot (it now holds it).
  bool add(const Key& k) {
    const std::size_t at = static_cast<std::size_t>((bits(k) * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
    if (used_[at] && slots_[at] == k) return false;
    slots_[at] = k;
    used_[at] = 1;
    return true;
  }

 private:
  static std::uint64_t bits(const Key& k) {
    if constexpr (std::is_same_v<Key, std::uint64_t>)
      return k;
    else
      return key_bits(k);
  }
  static constexpr int kSlotBits = 14;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  std::vector<Key> slots_;
  std::vector<std::uint8_t> used_;
};

// The most values a scan whose verdicts are pure keeps, each asked once.
constexpr std::size_t kMostValuesKept = std::size_t{1} << 16;

// The most values asked about at once; the first asking holds one value,
// each next one twice as many as the last, so that a column whose first
// value fails is answered there, and one of many values costs a few askings.
constexpr std::size_t kMostAskedAtOnce = std::size_t{1} << 16;

// Whether every entry of `c` (data, stride, size) is NaN or a value whose
// verdict is true: `ask(values)` is true when every verdict of `values` (a
// vector of Word, each value's bits in native order, none met before) is.
// When `ask.pure()` (its verdicts run no code of the interpreter's and are
// the same at each asking), values met before may be among `values` too:
// once kMostValuesKept values were met, the later ones are held back only
// when met lately (RecentValues), which a column of many distinct values
// passes at the cost of a slot, not of a table that grows with them.
// `ask` may run code that moves the column: it reads `c` afresh (or raises)
// before it returns, and the scan reads `c` as it then stands. A block of
// entries that all are NaN or the value met last (a column of missing
// values holds one or two values) is passed in one test without an exit
// inside, which the compiler may take many entries at a time; the blocks
// start short.
template <class Word, NanOf Nan, bool Swapped, class Col, class Ask>
bool all_nan_or_asked(const Col& c, Ask&& ask) {
  using Key = typename ValuesMet<Word>::Key;
  const bool pure = ask.pure();
  ValuesMet<Word> met;
  std::optional<RecentValues<Key>> recent;
  std::vector<Word> pending;
  std::size_t at_once = 1;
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
      bool fresh;
      if (recent) {
        fresh = recent->add(key);
      } else {
        fresh = met.add(key);
        if (pure && met.count() >= kMostValuesKept) recent.emplace();
      }
      if (fresh) {
        pending.push_back(w);
        if (pending.size() >= at_once) {
          if (!ask(pending)) return false;
          pending.clear();
          at_once = std::min(2 * at_once, kMostAskedAtOnce);
        }
      }
      last = key;
      have_last = true;
    }
  }
  return pending.empty() || ask(pending);
}

}  // namespace ql::exportable::kernel
