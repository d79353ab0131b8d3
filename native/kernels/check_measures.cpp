/*
 * Reads boolean, integer, float and datetime elements from strided one- or two-dimensional
 * buffers, described by a numpy kind letter and an item size, and computes measures over them.
 * load turns each element into a Num, either an exact integer or a double, and every measure works
 * on that form. count_distinct counts distinct values, with NaN or NaT counted together as one
 * null. stat_value and scan_statistics test scaled values against a band around a mean and against
 * bounds. keep_mask and group_first_appearance work on column 0: the first marks rows to drop, the
 * second groups the remaining rows by value. count_distinct checks readable itself; the other
 * functions assume a readable layout.
 */
#include "kernels/check_measures.hpp"
#include "kernels/interrupt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "kernels/seeded_hash.hpp"

namespace ql::kernels::check_measures {

namespace {

// numpy stores NaT in datetime64 and timedelta64 as the smallest int64.
constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();

template <class T>
T read(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// IEEE half to double, exact (every half is a double).
double half_to_double(std::uint16_t h) {
  // Example: 0x3C00 has exp 15 and mant 0, so the result is 1024·2^(15−25) = 1.0. With exp 0 the
  // value is subnormal, mant·2^−24.
  const int sign = (h >> 15) & 1;
  const int exp = (h >> 10) & 0x1f;
  const int mant = h & 0x3ff;
  double out;
  if (exp == 0) out = std::ldexp(static_cast<double>(mant), -24);
  else if (exp == 31) out = mant ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  else out = std::ldexp(static_cast<double>(mant | 0x400), exp - 25);
  return sign ? -out : out;
}

const char* at(const StridedView& v, std::size_t i, std::size_t j) {
  // Strides are byte offsets, so the signed multiply lets negative strides work. For a
  // one-dimensional view j is always 0 here, which makes the strides[1] term vanish.
  return v.data + static_cast<std::ptrdiff_t>(i) * v.strides[0] + static_cast<std::ptrdiff_t>(j) * v.strides[1];
}

bool is_time(const StridedView& v) { return v.kind == 'M' || v.kind == 'm'; }

// -0.0 and 0.0 are one value; the bit pattern then identifies a double.
std::uint64_t double_key(double d) {
  if (d == 0.0) d = 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

template <class F>
void for_each(const StridedView& v, F&& f) {
  // Visits elements row by row and stops as soon as f returns false. A one-dimensional view is
  // treated as a single column.
  const std::size_t rows = static_cast<std::size_t>(v.shape[0]);
  const std::size_t cols = v.ndim == 2 ? static_cast<std::size_t>(v.shape[1]) : 1;
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j)
      if (!f(i, j)) return;
}

// May reorder values. Example: {5, 7, 5} spans 2, which is below 8·3+1024, so a three-byte bitmap
// marks offsets 0 and 2 and the count is 2.
long long count_sorted_unique_ints(std::vector<std::int64_t>& values) {
  if (values.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // The difference is taken in unsigned arithmetic so that a span from the int64 minimum to the
  // maximum does not overflow.
  const std::uint64_t span = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
  // Small ranges (codes, labels, counts) are counted with a bitmap.
  if (span < 8 * static_cast<std::uint64_t>(values.size()) + 1024) {
    std::vector<std::uint8_t> seen(span + 1, 0);
    long long count = 0;
    const std::int64_t base = *lo;
    for (std::int64_t x : values) {
      std::uint8_t& s = seen[static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(base)];
      if (!s) {
        s = 1;
        ++count;
      }
    }
    return count;
  }
  std::sort(values.begin(), values.end());
  return std::unique(values.begin(), values.end()) - values.begin();
}

bool mul_exact(std::int64_t a, std::int64_t b, std::int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool sub_exact(std::int64_t a, std::int64_t b, std::int64_t& out) {
  // Also rejects a difference equal to the int64 minimum, because stat_value negates the
  // difference and that value has no positive counterpart.
  return !__builtin_sub_overflow(a, b, &out) && out != std::numeric_limits<std::int64_t>::min();
}

bool within(std::int64_t v, bool python_ints) {
  // With python_ints set, an integer counts only when strictly inside ±kExactIntLimit. Without it,
  // every int64 is accepted.
  return !python_ints || (v < kExactIntLimit && v > -kExactIntLimit);
}

bool greater(const Num& a, const Num& b) {
  // Two integers are compared exactly; any other pair is compared as doubles.
  if (a.is_int && b.is_int) return a.i > b.i;
  return a.as_double() > b.as_double();
}

}  // namespace

bool readable(char kind, int itemsize) {
  switch (kind) {
    case 'b': return itemsize == 1;
    case 'i':
    case 'u': return itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8;
    case 'f': return itemsize == 2 || itemsize == 4 || itemsize == 8;
    case 'M':
    case 'm': return itemsize == 8;
    default: return false;
  }
}

Num load(const StridedView& v, std::size_t i, std::size_t j) {
  const char* p = at(v, i, j);
  switch (v.kind) {
    // Any nonzero byte loads as 1.
    case 'b': return Num::of_int(read<std::uint8_t>(p) != 0);
    case 'i':
      switch (v.itemsize) {
        case 1: return Num::of_int(read<std::int8_t>(p));
        case 2: return Num::of_int(read<std::int16_t>(p));
        case 4: return Num::of_int(read<std::int32_t>(p));
        default: return Num::of_int(read<std::int64_t>(p));
      }
    case 'u':
      switch (v.itemsize) {
        case 1: return Num::of_int(read<std::uint8_t>(p));
        case 2: return Num::of_int(read<std::uint16_t>(p));
        case 4: return Num::of_int(read<std::uint32_t>(p));
        // A uint64 can exceed int64, so it is loaded as a double, which rounds above 2^53.
        // count_distinct and group_first_appearance use its raw bits instead to get exact keys.
        default: return Num::of_double(static_cast<double>(read<std::uint64_t>(p)));
      }
    case 'f':
      switch (v.itemsize) {
        case 2: return Num::of_double(half_to_double(read<std::uint16_t>(p)));
        case 4: return Num::of_double(read<float>(p));
        default: return Num::of_double(read<double>(p));
      }
    default: {
      const std::int64_t t = read<std::int64_t>(p);
      // NaT loads as a NaN double; every other time value loads as an exact integer.
      return t == kNaT ? Num::of_double(std::numeric_limits<double>::quiet_NaN()) : Num::of_int(t);
    }
  }
}

// Returns -1 for a layout readable rejects. NaN and NaT are left out of the distinct values, and
// if any occurs they add one extra unless skip_nulls is set. Example: the floats {1.0, −0.0, 0.0,
// NaN} give keys for 1.0 and 0.0, so the result is 2, or 3 without skip_nulls.
long long count_distinct(const StridedView& v, bool skip_nulls) {
  if (!readable(v.kind, v.itemsize)) return -1;
  const std::size_t n = v.size();
  bool has_null = false;
  // Raw uint64 bits are sorted, which stays exact beyond 2^53; this kind never holds a null.
  if (v.kind == 'f' || (v.kind == 'u' && v.itemsize == 8)) {
    if (v.kind == 'u') {
      std::vector<std::uint64_t> values;
      values.reserve(n);
      for_each(v, [&](std::size_t i, std::size_t j) {
        values.push_back(read<std::uint64_t>(at(v, i, j)));
        return true;
      });
      std::sort(values.begin(), values.end());
      return std::unique(values.begin(), values.end()) - values.begin();
    }
    std::vector<std::uint64_t> keys;
    keys.reserve(n);
    for_each(v, [&](std::size_t i, std::size_t j) {
      const double d = load(v, i, j).d;
      // d != d holds only for NaN.
      if (d != d) has_null = true;
      else keys.push_back(double_key(d));
      return true;
    });
    std::sort(keys.begin(), keys.end());
    const long long distinct = std::unique(keys.begin(), keys.end()) - keys.begin();
    return distinct + (has_null && !skip_nulls ? 1 : 0);
  }
  std::vector<std::int64_t> values;
  values.reserve(n);
  const bool time = is_time(v);
  for_each(v, [&](std::size_t i, std::size_t j) {
    if (time) {
      const std::int64_t t = read<std::int64_t>(at(v, i, j));
      if (t == kNaT) has_null = true;
      else values.push_back(t);
    } else {
      // Booleans and plain integers have no null value.
      values.push_back(load(v, i, j).i);
    }
    return true;
  });
  return count_sorted_unique_ints(values) + (has_null && !skip_nulls ? 1 : 0);
}

// Forms v = factor·x and passes when |v − mean| ≤ band and min ≤ v ≤ max. Integer steps stay
// exact; an overflow, or leaving the exact range under python_ints, returns Unsupported instead of
// a verdict. Example: factor 2, x 5, mean 8 and band 3 give v = 10 and a distance of 2, which
// passes if 10 is within the bounds.
Scan stat_value(const Num& x, const StatArgs& s, bool python_ints) {
  if (x.is_int && !within(x.i, python_ints)) return Scan::Unsupported;
  Num v;
  if (x.is_int && s.factor.is_int) {
    std::int64_t p;
    if (!mul_exact(s.factor.i, x.i, p) || !within(p, python_ints)) return Scan::Unsupported;
    v = Num::of_int(p);
  } else {
    v = Num::of_double(s.factor.as_double() * x.as_double());
  }
  Num dist;
  if (v.is_int && s.mean.is_int) {
    std::int64_t d;
    if (!sub_exact(v.i, s.mean.i, d) || !within(d, python_ints)) return Scan::Unsupported;
    dist = Num::of_int(d < 0 ? -d : d);
  } else {
    dist = Num::of_double(std::fabs(v.as_double() - s.mean.as_double()));
  }
  if (greater(dist, s.band)) return Scan::Fail;
  if (greater(v, s.max)) return Scan::Fail;
  if (greater(s.min, v)) return Scan::Fail;
  return Scan::Pass;
}

// Stops at the first value that is not Pass and returns that outcome. An empty view passes.
// python_ints is off in this path.
Scan scan_statistics(const StridedView& v, const StatArgs& s) {
  Scan result = Scan::Pass;
  for_each(v, [&](std::size_t i, std::size_t j) {
    const Scan one = stat_value(load(v, i, j), s, false);
    if (one != Scan::Pass) result = one;
    return one == Scan::Pass;
  });
  return result;
}

// keep[i] becomes 0 for a NaN row when drop_nan is set, or for a row that same_number matches
// against some marker. NaN rows are never compared with the markers.
void keep_mask(const OwnedColumn& column, const std::vector<Num>& markers, bool drop_nan,
               std::vector<std::uint8_t>& keep) {
  const StridedView& v = column.view();
  const std::size_t n = static_cast<std::size_t>(v.shape[0]);
  keep.assign(n, 1);
  // Rows times markers: long for a long marker list. Some thousands of
  // comparisons between two looks at the clock.
  StopPoll poll(std::size_t{1} << 14);
  for (std::size_t i = 0; i < n; ++i) {
    // The poll is weighted by the number of comparisons this row can cost.
    poll(markers.size() + 1);
    const Num x = load(v, i, 0);
    if (x.is_nan()) {
      if (drop_nan) keep[i] = 0;
      continue;
    }
    for (const Num& m : markers) {
      if (same_number(x, m)) {
        keep[i] = 0;
        break;
      }
    }
  }
}

// Returns (first row, count) pairs in order of first appearance among the kept rows; a null keep
// pointer keeps every row. Each NaN row forms its own group of one. Example: the column {3, 1, 3,
// NaN} gives (0,2), (1,1), (3,1).
std::vector<std::pair<std::size_t, std::size_t>> group_first_appearance(const StridedView& v,
                                                                        const std::vector<std::uint8_t>* keep) {
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  std::unordered_map<std::uint64_t, std::size_t, SeededHasher> where;
  const std::size_t n = static_cast<std::size_t>(v.shape[0]);
  const bool floating = v.kind == 'f' || (v.kind == 'u' && v.itemsize == 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (keep && !(*keep)[i]) continue;
    const Num x = load(v, i, 0);
    if (x.is_nan()) {
      groups.emplace_back(i, 1);
      continue;
    }
    std::uint64_t key;
    // A uint64 is keyed by its raw bits, a float by double_key so that −0.0 joins 0.0, and any
    // other kind by its integer value. All keys come from one view and so share one kind.
    if (v.kind == 'u' && v.itemsize == 8) key = read<std::uint64_t>(at(v, i, 0));
    else if (floating) key = double_key(x.d);
    else key = static_cast<std::uint64_t>(x.i);
    // A new key records the index of the group about to be appended; a repeated key adds to its
    // group's count.
    auto [it, inserted] = where.emplace(key, groups.size());
    if (inserted) groups.emplace_back(i, 1);
    else ++groups[it->second].second;
  }
  return groups;
}

}  // namespace ql::kernels::check_measures
