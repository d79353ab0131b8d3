/*
 * Groups int64, uint64, double and fixed-width UCS-4 text values into their distinct values,
 * giving each group's first position and count and, when asked, each entry's group rank in
 * ascending order. Each numeric kind supplies three keys through a traits struct: eq decides which
 * entries share a group, ord orders the groups, and repr tells whether entries in one group differ
 * in bits, which sets out.ambiguous, as a differing tag does. group tries by_hashing first and
 * falls back to by_sorting over radix-sorted ord keys once the values prove mostly distinct. Text
 * entries use a table of their own, and both hashing paths finish through emit_in_order.
 */
#include "kernels/distinct_values.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

#include "kernels/distinct_keys.hpp"

namespace ql::kernels::distinct {

namespace {

inline std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct IntTraits {
  using V = std::int64_t;
  static std::uint64_t eq(V v) { return static_cast<std::uint64_t>(v); }
  static std::uint64_t ord(V v) { return order_key(v); }
  static std::uint64_t repr(V v) { return static_cast<std::uint64_t>(v); }
};
struct UintTraits {
  using V = std::uint64_t;
  static std::uint64_t eq(V v) { return v; }
  static std::uint64_t ord(V v) { return v; }
  static std::uint64_t repr(V v) { return v; }
};
// eq folds -0.0 and 0.0 into one key while repr keeps their bits, so a group holding both zeros is
// flagged ambiguous.
struct DoubleTraits {
  using V = double;
  static std::uint64_t eq(V v) { return v == 0.0 ? 0 : bits_of(v); }  // -0.0 equals 0.0
  static std::uint64_t ord(V v) { return order_key(v); }
  static std::uint64_t repr(V v) { return bits_of(v); }
};

}  // namespace

// LSD radix sort over 8-bit digits that carries each key's position along; every pass is stable,
// so positions of equal keys keep their input order.
void radix_sort(std::vector<std::uint64_t>& keys, std::vector<std::int64_t>& pos) {
  const size_t n = keys.size();
  std::vector<std::uint64_t> k2(n);
  std::vector<std::int64_t> p2(n);
  for (int shift = 0; shift < 64; shift += 8) {
    size_t count[257] = {0};
    // Counts are stored one slot up, so the prefix sum below leaves count[d] as the first output
    // index for digit d. For example, digits {2, 1} give count[2]=1 and count[3]=2 after summing,
    // placing digit 1 at index 0 and digit 2 at index 1.
    for (size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xFF) + 1];
    // A pass whose digit is the same for all n keys would not change the order and is skipped;
    // with n == 0 every count equals n, so every pass is skipped.
    bool trivial = false;
    for (int b = 1; b <= 256; ++b)
      if (count[b] == n) trivial = true;
    if (trivial) continue;
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (size_t i = 0; i < n; ++i) {
      const size_t d = count[(keys[i] >> shift) & 0xFF]++;
      k2[d] = keys[i];
      p2[d] = pos[i];
    }
    keys.swap(k2);
    pos.swap(p2);
  }
}

namespace {

// Writes the groups found by hashing in their sorted order, and turns the
// per-entry group numbers into ranks of that order.
void emit_in_order(const std::vector<std::int64_t>& order, const std::vector<std::int64_t>& rep,
                   const std::vector<std::int64_t>& counts, bool want_inverse, std::vector<std::int64_t>& inverse,
                   Groups& out) {
  out = Groups();
  out.rep.resize(order.size());
  out.counts.resize(order.size());
  std::vector<std::int64_t> rank(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t g = static_cast<size_t>(order[k]);
    out.rep[k] = rep[g];
    out.counts[k] = counts[g];
    rank[g] = static_cast<std::int64_t>(k);
  }
  if (want_inverse) {
    // Each entry's group number in hashing order becomes its group's position in sorted order; the
    // rewritten vector is moved into out, leaving the caller's inverse empty.
    for (auto& v : inverse) v = rank[static_cast<size_t>(v)];
    out.inverse.swap(inverse);
  }
}

// Groups are runs of equal eq among the keys sorted by ord, which holds because entries sharing an
// eq key have adjacent ord keys: the two zeros are the only doubles folded together, and order_key
// puts -0.0 directly below 0.0.
template <class Tr>
void by_sorting(const std::vector<typename Tr::V>& values, const std::vector<std::uint8_t>* tags, bool want_inverse,
                Groups& out) {
  const size_t n = values.size();
  std::vector<std::uint64_t> keys(n);
  std::vector<std::int64_t> pos(n);
  for (size_t i = 0; i < n; ++i) {
    keys[i] = Tr::ord(values[i]);
    pos[i] = static_cast<std::int64_t>(i);
  }
  radix_sort(keys, pos);
  out = Groups();
  if (want_inverse) out.inverse.assign(n, 0);
  size_t i = 0;
  while (i < n) {
    const std::uint64_t eq = Tr::eq(values[static_cast<size_t>(pos[i])]);
    const std::uint64_t repr = Tr::repr(values[static_cast<size_t>(pos[i])]);
    const std::uint8_t tag = tags ? (*tags)[static_cast<size_t>(pos[i])] : 0;
    size_t j = i;
    std::int64_t first = pos[i];
    const std::int64_t rank = static_cast<std::int64_t>(out.rep.size());
    // The run is compared against its first entry's eq, repr and tag; first takes the smallest
    // position in the run as its representative.
    while (j < n && Tr::eq(values[static_cast<size_t>(pos[j])]) == eq) {
      const size_t p = static_cast<size_t>(pos[j]);
      if (Tr::repr(values[p]) != repr || (tags && (*tags)[p] != tag)) out.ambiguous = true;
      first = std::min(first, pos[j]);
      if (want_inverse) out.inverse[p] = rank;
      ++j;
    }
    out.rep.push_back(first);
    out.counts.push_back(static_cast<std::int64_t>(j - i));
    i = j;
  }
}

// Hashes the values into groups; false (and nothing decided) when the run
// holds so many distinct values that sorting it is cheaper. With
// `give_up_when_ambiguous`, stops at the first ambiguity (out.ambiguous set).
template <class Tr>
bool by_hashing(const std::vector<typename Tr::V>& values, const std::vector<std::uint8_t>* tags, bool want_inverse,
                bool give_up_when_ambiguous, Groups& out) {
  const size_t n = values.size();
  // For 65536 or more values, hashing gives up once the groups would pass an eighth of them, e.g.
  // the 12501st distinct value of 100000; below that the limit n + 1 is never reached.
  const size_t limit = n >= (size_t{1} << 16) ? n / 8 : n + 1;
  std::vector<std::int64_t> rep, counts;
  std::vector<std::int64_t> inverse;
  if (want_inverse) inverse.assign(n, 0);
  bool ambiguous = false;
  // The table lives only through the pass over the values: its slots are
  // freed before the groups are sorted.
  std::optional<DistinctKeys<std::uint64_t>> table(std::in_place);
  const auto hasher = table->hasher();
  for (size_t i = 0; i < n; ++i) {
    const std::uint64_t key = Tr::eq(values[i]);
    const auto [g, is_new] = table->insert(key, hasher(key));
    if (is_new) {
      // Returning false here leaves out untouched, so by_sorting can start from scratch.
      if (rep.size() >= limit) return false;
      rep.push_back(static_cast<std::int64_t>(i));
      counts.push_back(1);
    } else {
      // g indexes rep and counts, so an entry is checked against its group's first entry, not
      // against the one seen just before.
      const size_t r = static_cast<size_t>(rep[static_cast<size_t>(g)]);
      ++counts[static_cast<size_t>(g)];
      if (Tr::repr(values[i]) != Tr::repr(values[r]) || (tags && (*tags)[i] != (*tags)[r])) {
        ambiguous = true;
        if (give_up_when_ambiguous) {
          out = Groups();
          out.ambiguous = true;
          return true;
        }
      }
    }
    if (want_inverse) inverse[i] = g;
  }
  table.reset();
  std::vector<std::int64_t> order(rep.size());
  std::iota(order.begin(), order.end(), 0);
  // Groups are ordered by their representative's ord key.
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return Tr::ord(values[static_cast<size_t>(rep[static_cast<size_t>(a)])]) <
           Tr::ord(values[static_cast<size_t>(rep[static_cast<size_t>(b)])]);
  });
  emit_in_order(order, rep, counts, want_inverse, inverse, out);
  out.ambiguous = ambiguous;
  return true;
}

template <class Tr>
void group(const std::vector<typename Tr::V>& values, const std::vector<std::uint8_t>* tags, bool want_inverse,
           bool give_up_when_ambiguous, Groups& out) {
  if (!by_hashing<Tr>(values, tags, want_inverse, give_up_when_ambiguous, out))
    by_sorting<Tr>(values, tags, want_inverse, out);
}

}  // namespace

std::uint64_t order_key(double v) {
  const std::uint64_t b = bits_of(v);
  return (b >> 63) ? ~b : (b | (std::uint64_t{1} << 63));
}

void group_ints(const std::vector<std::int64_t>& values, bool want_inverse, Groups& out) {
  group<IntTraits>(values, nullptr, want_inverse, false, out);
}

void group_uints(const std::vector<std::uint64_t>& values, bool want_inverse, Groups& out) {
  group<UintTraits>(values, nullptr, want_inverse, false, out);
}

void group_doubles(const std::vector<double>& values, const std::vector<std::uint8_t>* tags, bool want_inverse,
                   bool give_up_when_ambiguous, Groups& out) {
  group<DoubleTraits>(values, tags, want_inverse, give_up_when_ambiguous, out);
}

// stride_units is the distance between entries in 32-bit code units, not bytes.
void group_ucs4(const std::uint32_t* data, std::size_t n, std::size_t width, std::ptrdiff_t stride_units,
                bool want_inverse, Groups& out) {
  auto entry = [&](std::size_t i) { return data + static_cast<std::ptrdiff_t>(i) * stride_units; };
  // Texts keep a compact table of their own (group numbers, a quarter of a
  // key table's slot each), hashed through the process's seed.
  const SeededHash seeded;
  auto hash_of = [&](const std::uint32_t* p) { return seeded.code_points(p, width); };
  size_t cap = 1024;
  std::vector<std::int32_t> table(cap, -1);
  std::vector<std::uint64_t> hashes;
  std::vector<std::int64_t> rep, counts, inverse;
  if (want_inverse) inverse.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t* p = entry(i);
    const std::uint64_t h = hash_of(p);
    // Linear probing in a power-of-two table: a slot matches when its group's stored hash equals h
    // and its representative's width code points are bytewise equal to this entry's.
    size_t slot = h & (cap - 1);
    std::int32_t g;
    while ((g = table[slot]) >= 0 &&
           !(hashes[static_cast<size_t>(g)] == h &&
             std::memcmp(entry(static_cast<size_t>(rep[static_cast<size_t>(g)])), p, width * 4) == 0))
      slot = (slot + 1) & (cap - 1);
    if (g < 0) {
      g = static_cast<std::int32_t>(rep.size());
      table[slot] = g;
      hashes.push_back(h);
      rep.push_back(static_cast<std::int64_t>(i));
      counts.push_back(1);
      // The table is kept at most half full, so probing always finds a free slot; at 1024 slots
      // the 513th group doubles it to 2048, and every group is re-placed from its stored hash.
      if (rep.size() * 2 > cap) {
        cap *= 2;
        table.assign(cap, -1);
        for (size_t k = 0; k < hashes.size(); ++k) {
          size_t s = hashes[k] & (cap - 1);
          while (table[s] >= 0) s = (s + 1) & (cap - 1);
          table[s] = static_cast<std::int32_t>(k);
        }
      }
    } else {
      ++counts[static_cast<size_t>(g)];
    }
    if (want_inverse) inverse[i] = g;
  }
  std::vector<std::int64_t> order(rep.size());
  std::iota(order.begin(), order.end(), 0);
  // Groups are ordered by code points, first to last; entries of equal width need no length
  // tie-break.
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    const std::uint32_t* pa = entry(static_cast<size_t>(rep[static_cast<size_t>(a)]));
    const std::uint32_t* pb = entry(static_cast<size_t>(rep[static_cast<size_t>(b)]));
    for (std::size_t k = 0; k < width; ++k)
      if (pa[k] != pb[k]) return pa[k] < pb[k];
    return false;
  });
  emit_in_order(order, rep, counts, want_inverse, inverse, out);
}

}  // namespace ql::kernels::distinct
