#include "kernels/distinct_numbers.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "kernels/distinct_keys.hpp"

namespace ql::kernels::distinct {

namespace {

template <class T>
using Bits = typename NumberKey<T>::Bits;

// The taken entries' count, least and greatest key, and for floats whether
// a NaN, a -0.0 or a 0.0 is among them. Keys are compared in the type's own
// width, and each entry's verdict is a value, never a jump, so the loop runs
// on vectors where the entries lie packed.
template <class T>
struct Survey {
  std::size_t taken = 0;
  Bits<T> lo = std::numeric_limits<Bits<T>>::max(), hi = 0;
  bool nan = false, negative_zero = false, positive_zero = false;
  // The survey stopped once the span was wider than any counted one.
  bool wide = false;
};

template <class T>
bool is_nan(Bits<T> b) {
  if constexpr (std::is_floating_point_v<T>) {
    constexpr Bits<T> exponent = sizeof(T) == 4 ? Bits<T>{0x7f800000u} : static_cast<Bits<T>>(0x7ff0000000000000ull);
    return static_cast<Bits<T>>(b & ~NumberKey<T>::kSign) > exponent;
  } else {
    return false;
  }
}

// A float column whose NaNs or zeros send it elsewhere is told so at the end
// of the block where they show.
constexpr std::size_t kSurveyBlock = 4096;

// With `stop_when_wide`, the survey stops at the end of the block where the
// span outgrows every span that is counted (the column's length, or 4096).
template <class T, class Read>
void survey(std::size_t n, const std::uint8_t* keep, Read bits, bool stop_when_wide, Survey<T>& s) {
  using B = Bits<T>;
  constexpr B kTop = std::numeric_limits<B>::max();
  B lo = kTop, hi = 0;
  std::size_t taken = 0;
  B odd = 0, negative_zero = 0, positive_zero = 0;
  for (std::size_t from = 0; from < n; from += kSurveyBlock) {
    const std::size_t to = std::min(n, from + kSurveyBlock);
    for (std::size_t i = from; i < to; ++i) {
      const B b = bits(i);
      const B k = static_cast<B>(NumberKey<T>::of(b));
      const bool t = keep ? keep[i] != 0 : true;
      lo = std::min(lo, t ? k : kTop);
      hi = std::max(hi, t ? k : B{0});
      taken += t;
      if constexpr (std::is_floating_point_v<T>) {
        odd |= static_cast<B>(t & is_nan<T>(b));
        negative_zero |= static_cast<B>(t & (b == NumberKey<T>::kSign));
        positive_zero |= static_cast<B>(t & (b == 0));
      }
    }
    if (odd != 0 || (negative_zero != 0 && positive_zero != 0)) break;
    if (stop_when_wide && lo <= hi && static_cast<B>(hi - lo) >= std::max<std::uint64_t>(n, kCountedSlots)) {
      s.wide = true;
      break;
    }
  }
  s.taken = taken;
  s.lo = lo;
  s.hi = hi;
  s.nan = odd != 0;
  s.negative_zero = negative_zero != 0;
  s.positive_zero = positive_zero != 0;
}

// Counting over the span [lo, lo + slots): each group's count, then its
// rank, in one array; first positions and groups in passes of their own.
template <class T, class Read>
void by_counting(std::size_t n, const std::uint8_t* keep, Read bits, const Survey<T>& s, const NumberWants& wants,
                 KeyGroups& out) {
  using B = Bits<T>;
  const std::size_t slots = static_cast<std::size_t>(static_cast<B>(s.hi - s.lo)) + 1;
  const B lo = s.lo;
  auto slot_of = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<B>(NumberKey<T>::of(bits(i)) - lo)); };
  std::vector<std::uint32_t> rank;
  if (slots == 1) {
    out.keys.assign(1, lo);
    out.counts.assign(1, static_cast<std::int64_t>(s.taken));
    rank.assign(1, 0);
  } else {
    // Over a short span, four tallies a slot, entry i adding to tally
    // i % 4: runs of one value do not wait on the store just made to the
    // same tally. A long span has one a slot, to stay in the cache.
    const std::size_t ways = slots <= kCountedSlots ? 4 : 1;
    std::vector<std::uint32_t> tally(slots * ways, 0);
    const std::size_t way_mask = ways - 1;
    if (keep) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t t = keep[i] != 0;
        // An entry left out may lie outside the span: it adds 0 to slot 0.
        tally[(t ? slot_of(i) : 0) * ways + (i & way_mask)] += t;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) ++tally[slot_of(i) * ways + (i & way_mask)];
    }
    rank.assign(slots, 0);
    for (std::size_t k = 0; k < slots; ++k) {
      std::uint64_t c = 0;
      for (std::size_t w = 0; w < ways; ++w) c += tally[k * ways + w];
      if (c == 0) continue;
      rank[k] = static_cast<std::uint32_t>(out.keys.size());
      out.keys.push_back(std::uint64_t{lo} + k);
      out.counts.push_back(static_cast<std::int64_t>(c));
    }
  }
  if (wants.first) {
    // The groups' first entries: the pass ends once each group has one.
    out.first.assign(out.keys.size(), -1);
    std::size_t missing = out.keys.size();
    std::int64_t j = 0;
    for (std::size_t i = 0; i < n && missing > 0; ++i) {
      if (keep && !keep[i]) continue;
      std::int64_t& f = out.first[rank[slot_of(i)]];
      if (f < 0) {
        f = j;
        --missing;
      }
      ++j;
    }
  }
  if (wants.inverse) {
    out.inverse.resize(s.taken);
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (keep && !keep[i]) continue;
      out.inverse[j++] = rank[slot_of(i)];
    }
  }
}

// Stable sort of keys, least significant byte first, every byte's counts
// taken in one pass; a byte that all keys share is skipped.
template <class U>
void sort_keys(std::vector<U>& keys) {
  constexpr int kBytes = sizeof(U);
  const std::size_t n = keys.size();
  std::vector<std::size_t> count(kBytes * 256, 0);
  for (const U k : keys)
    for (int b = 0; b < kBytes; ++b) ++count[b * 256 + ((k >> (8 * b)) & 0xFF)];
  std::vector<U> other(n);
  for (int b = 0; b < kBytes; ++b) {
    std::size_t* c = count.data() + b * 256;
    if (std::any_of(c, c + 256, [&](std::size_t x) { return x == n; })) continue;
    std::size_t at = 0;
    for (int d = 0; d < 256; ++d) {
      const std::size_t here = c[d];
      c[d] = at;
      at += here;
    }
    for (const U k : keys) other[c[(k >> (8 * b)) & 0xFF]++] = k;
    keys.swap(other);
  }
}

// The taken keys less `lo`, sorted, then their runs.
template <class U, class T, class Read>
void by_sorting(std::size_t n, const std::uint8_t* keep, Read bits, const Survey<T>& s, KeyGroups& out) {
  // One slot more than the entries taken: an entry left out is written
  // past the last one taken, then overwritten or cut off.
  std::vector<U> keys(s.taken + 1);
  const std::uint64_t lo = s.lo;
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; ++i) {
    keys[j] = static_cast<U>(NumberKey<T>::of(bits(i)) - lo);
    j += keep ? keep[i] != 0 : 1;
  }
  keys.resize(s.taken);
  sort_keys(keys);
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t e = i + 1;
    while (e < keys.size() && keys[e] == keys[i]) ++e;
    out.keys.push_back(lo + keys[i]);
    out.counts.push_back(static_cast<std::int64_t>(e - i));
    i = e;
  }
}

// The keys hashed into groups, then the few groups sorted; false (nothing
// decided) once the entries turn out mostly distinct, where sorting them
// costs less. A front of 16 slots, one a key, each key's slot picked by its
// product with an odd constant, counts the first keys met that fall in
// slots of their own: a run of few values is counted there, one compare an
// entry; every other key goes to the seeded table, so crafted keys that
// share a front slot cost a table's look-up each, no more.
template <class T, class Read>
bool by_hashing(std::size_t n, const std::uint8_t* keep, Read bits, const Survey<T>& s, KeyGroups& out) {
  constexpr int kFrontBits = 4;
  std::uint64_t front_keys[1 << kFrontBits] = {0};
  std::int64_t front_counts[1 << kFrontBits] = {0};  // 0: a free slot
  const std::size_t limit = s.taken >= (std::size_t{1} << 16) ? s.taken / 8 : s.taken + 1;
  DistinctKeys<std::uint64_t> table;
  const auto hasher = table.hasher();
  std::vector<std::int64_t> counts;
  std::size_t in_front = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep && !keep[i]) continue;
    const std::uint64_t key = NumberKey<T>::of(bits(i));
    const std::size_t f = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kFrontBits));
    if (front_keys[f] == key && front_counts[f] != 0) {
      ++front_counts[f];
      continue;
    }
    if (front_counts[f] == 0) {
      // A key new to the front: new to the table too, since a key goes to
      // the table only when its front slot is taken.
      if (in_front + counts.size() >= limit) return false;
      front_keys[f] = key;
      front_counts[f] = 1;
      ++in_front;
      continue;
    }
    const auto [g, is_new] = table.insert(key, hasher(key));
    if (is_new) {
      if (in_front + counts.size() >= limit) return false;
      counts.push_back(1);
    } else {
      ++counts[static_cast<std::size_t>(g)];
    }
  }
  std::vector<std::uint64_t> keys = table.take_keys();
  for (std::size_t f = 0; f < (std::size_t{1} << kFrontBits); ++f) {
    if (front_counts[f] == 0) continue;
    keys.push_back(front_keys[f]);
    counts.push_back(front_counts[f]);
  }
  std::vector<std::uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  out.keys.resize(keys.size());
  out.counts.resize(keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    out.keys[k] = keys[order[k]];
    out.counts[k] = counts[order[k]];
  }
  return true;
}

template <class T, class Read>
Grouped group_with(std::size_t n, const std::uint8_t* keep, Read bits, const NumberWants& wants, KeyGroups& out) {
  Survey<T> s;
  survey<T>(n, keep, bits, wants.leave_wide, s);
  if (s.wide) return Grouped::Wide;
  if (s.nan || (s.negative_zero && s.positive_zero)) return Grouped::NotHere;
  out = KeyGroups();
  if (s.taken == 0) return Grouped::Done;
  const std::uint64_t span = static_cast<Bits<T>>(s.hi - s.lo);
  if (span < std::max<std::uint64_t>(s.taken, kCountedSlots) && s.taken <= std::numeric_limits<std::uint32_t>::max()) {
    by_counting<T>(n, keep, bits, s, wants, out);
    return Grouped::Done;
  }
  if (wants.leave_wide) return Grouped::Wide;
  if (wants.first || wants.inverse) return Grouped::NotHere;
  if (by_hashing<T>(n, keep, bits, s, out)) return Grouped::Done;
  out = KeyGroups();
  if (span <= std::numeric_limits<std::uint32_t>::max()) {
    by_sorting<std::uint32_t, T>(n, keep, bits, s, out);
  } else {
    by_sorting<std::uint64_t, T>(n, keep, bits, s, out);
  }
  return Grouped::Done;
}

}  // namespace

Grouped group_latin8(const NumberColumn& c, std::size_t width, const NumberWants& wants, KeyGroups& out) {
  if (width == 0 || width > 8) return Grouped::NotHere;
  // Every entry's code points, kept or not, at most 255.
  std::uint32_t all = 0;
  const char* base = c.base;
  const std::ptrdiff_t stride = c.stride;
  for (std::size_t from = 0; from < c.n; from += kSurveyBlock) {
    const std::size_t to = std::min(c.n, from + kSurveyBlock);
    for (std::size_t i = from; i < to; ++i) {
      const char* p = base + static_cast<std::ptrdiff_t>(i) * stride;
      for (std::size_t k = 0; k < width; ++k) all |= load<std::uint32_t>(p + 4 * k);
    }
    if (all > 0xFF) return Grouped::NotHere;
  }
  const int pad = static_cast<int>(8 * (8 - width));
  auto key = [base, stride, width, pad](std::size_t i) {
    const char* p = base + static_cast<std::ptrdiff_t>(i) * stride;
    std::uint64_t k = 0;
    for (std::size_t j = 0; j < width; ++j) k = (k << 8) | load<std::uint32_t>(p + 4 * j);
    return k << pad;
  };
  return group_with<Latin8>(c.n, c.keep, key, wants, out);
}

void write_latin8(const KeyGroups& g, std::size_t width, void* out) {
  char* d = static_cast<char*>(out);
  for (std::size_t k = 0; k < g.keys.size(); ++k)
    for (std::size_t j = 0; j < width; ++j) {
      const auto cp = static_cast<std::uint32_t>((g.keys[k] >> (8 * (7 - j))) & 0xFF);
      std::memcpy(d + (k * width + j) * 4, &cp, 4);
    }
}

template <class T>
Grouped group_numbers(const NumberColumn& c, const NumberWants& wants, KeyGroups& out) {
  using B = Bits<T>;
  if (c.stride == static_cast<std::ptrdiff_t>(sizeof(T)) && reinterpret_cast<std::uintptr_t>(c.base) % alignof(B) == 0) {
    const B* p = reinterpret_cast<const B*>(c.base);
    return group_with<T>(c.n, c.keep, [p](std::size_t i) { return p[i]; }, wants, out);
  }
  const char* base = c.base;
  const std::ptrdiff_t stride = c.stride;
  return group_with<T>(
      c.n, c.keep, [base, stride](std::size_t i) { return load<B>(base + static_cast<std::ptrdiff_t>(i) * stride); },
      wants, out);
}

template Grouped group_numbers<std::int8_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::int16_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::int32_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::int64_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::uint8_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::uint16_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::uint32_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<std::uint64_t>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<float>(const NumberColumn&, const NumberWants&, KeyGroups&);
template Grouped group_numbers<double>(const NumberColumn&, const NumberWants&, KeyGroups&);

}  // namespace ql::kernels::distinct
