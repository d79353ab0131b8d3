/*
 * Groups a key column into numbered groups and looks probe keys up in a learned key list. A
 * grouping takes one of two paths: a direct table indexed by a key's offset from the smallest key,
 * when dense_span or whole_numbers finds the range narrow, or a DistinctKeys hash table otherwise.
 * Either path reports each row's group to a sink: WriteCodes stores per-row codes, CountRows
 * tallies rows per group, and with_codes or with_counts picks the sink and finishes it. Lookups
 * share visit_positions, which builds the same kind of table over the learned keys and hands each
 * probe's position to a visitor. Probes of another number kind go through as_key, which admits
 * them only when they convert exactly.
 */
#include "kernels/key_groups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace ql::kernels {

namespace {

// Returns group numbers by ascending key: order[r] is the id of the r-th smallest distinct key.
// For distinct {7, 2, 5} the order is {1, 2, 0}. The keys are distinct, so an unstable sort is
// enough.
template <class K>
std::vector<std::int64_t> ascending(const std::vector<K>& distinct) {
  // Sorting the keys beside their numbers keeps the comparisons in cache.
  std::vector<std::pair<K, std::int64_t>> keyed(distinct.size());
  for (std::size_t id = 0; id < distinct.size(); ++id) keyed[id] = {distinct[id], static_cast<std::int64_t>(id)};
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::int64_t> order(distinct.size());
  for (std::size_t r = 0; r < keyed.size(); ++r) order[r] = keyed[r].second;
  return order;
}

// Where each row's group goes: into its code, or only into a count of rows
// per group.
struct WriteCodes {
  // Sized to n by start before any row is written; a missing row gets -1.
  RowVector<std::int64_t> codes;
  void start(std::size_t n) { codes.resize(n); }
  void operator()(std::size_t i, std::int64_t id) { codes[i] = id; }
  void finish() {}
};
// Counts a row some rows after its group is known, its count asked for
// meanwhile: with many groups the counts lie outside the cache.
struct CountRows {
  // How many rows a count waits after its slot is prefetched.
  static constexpr std::size_t kDelay = 16;
  std::vector<std::int64_t> counts;
  std::int64_t pending[kDelay] = {};
  std::size_t rows = 0;
  void start(std::size_t) {}
  // Ids come in order of first appearance, so a new id equals counts.size() and one push_back
  // makes room for it. Each row's id waits in the ring of kDelay entries while its counter is
  // prefetched. The id it displaces, from kDelay rows back, is counted then.
  void operator()(std::size_t, std::int64_t id) {
    if (id < 0) return;
    const auto g = static_cast<std::size_t>(id);
    if (g == counts.size()) counts.push_back(0);
    __builtin_prefetch(counts.data() + g);
    std::int64_t& slot = pending[rows++ % kDelay];
    if (rows > kDelay) ++counts[static_cast<std::size_t>(slot)];
    slot = id;
  }
  // Counts the ids still in the ring. With 20 rows it counts rows 4 to 19, which sit in ring slots
  // 4 to 15 and 0 to 3.
  void finish() {
    for (std::size_t r = rows > kDelay ? rows - kDelay : 0; r < rows; ++r)
      ++counts[static_cast<std::size_t>(pending[r % kDelay])];
  }
};

// Numbers each non-missing key by its DistinctKeys id and records the first row of each new id.
// With `ordered` false, `order` stays empty.
template <class K, class Keys, class Missing, class Sink>
KeyGroups group_hashed(const Keys& keys, std::size_t n, Missing missing, Sink& sink, bool ordered = true) {
  KeyGroups out;
  sink.start(n);
  DistinctKeys<K> table;
  const auto hasher = table.hasher();
  // A missing row's hash is never used, because row checks for a missing key before it inserts.
  auto hash_of = [&](std::size_t i) { return missing(i) ? 0 : hasher(K(keys[i])); };
  auto row = [&](std::size_t i, std::uint64_t hash) {
    if (missing(i)) {
      sink(i, -1);
      return;
    }
    auto [id, is_new] = table.insert(keys[i], hash);
    if (is_new) out.first_row.push_back(static_cast<std::int64_t>(i));
    sink(i, id);
  };
  // Once the table is large, hashes for the whole block are computed ahead by HashesAhead. Below
  // that, each row is hashed as it comes.
  constexpr std::size_t kBlock = 4096;  // the table's size is looked at once a block
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    if (table.large()) {
      HashesAhead hashes(table, start, end, hash_of);
      for (std::size_t i = start; i < end; ++i) row(i, hashes(i));
    } else {
      for (std::size_t i = start; i < end; ++i) row(i, hash_of(i));
    }
  }
  // The slots are freed before the keys are sorted, which takes memory of
  // its own.
  if (ordered) out.order = ascending(table.take_keys());
  return out;
}

// Groups keys by their offset from the smallest key (offset(i) < 0: missing)
// in a table of `span` slots; walking the table gives the ascending order.
template <class Offset, class Sink>
KeyGroups group_dense(std::size_t n, std::uint64_t span, Offset offset, Sink& sink) {
  KeyGroups out;
  sink.start(n);
  // A slot holds the group id of its offset, or -1 before any row has that key. Ids are assigned
  // in row order, so walking the slots in offset order gives the ascending `order`.
  std::vector<std::int32_t> slot(span, -1);
  std::int32_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t at = offset(i);
    if (at < 0) {
      sink(i, -1);
      continue;
    }
    std::int32_t& id = slot[static_cast<std::size_t>(at)];
    if (id < 0) {
      id = next++;
      out.first_row.push_back(static_cast<std::int64_t>(i));
    }
    sink(i, id);
  }
  out.order.reserve(static_cast<std::size_t>(next));
  for (std::int32_t id : slot)
    if (id >= 0) out.order.push_back(id);
  return out;
}

// Integer keys take the direct table when dense_span finds their range narrow, and the hash table
// otherwise. Integer keys are never missing.
template <class K, class Sink>
KeyGroups group_integers(Column<K> keys, Sink& sink) {
  const std::size_t n = keys.size;
  K low{};
  const auto span = dense_span(keys, n, low);
  if (!span) return group_hashed<K>(keys, n, [](std::size_t) { return false; }, sink);
  return group_dense(
      n, *span,
      [&](std::size_t i) {
        // The subtraction is done in unsigned arithmetic, so a range that crosses zero cannot
        // overflow: with low -5, key 3 gives offset 8.
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(keys[i]) - static_cast<std::uint64_t>(low));
      },
      sink);
}

// Whole floats within this bound are integers that a double holds exactly
// (below 2^53), and so is the width of any range between two of them: the
// conversion to 64-bit integers below is exact. Codes stored as floats lie
// far inside it; keys beyond it are hashed as floats.
constexpr double kWholeNumberBound = 1e15;

// Floats that all hold whole numbers in a narrow range (codes stored as
// floats) are grouped as those integers; 0.0 and -0.0 are then one key too.
template <class Keys>
bool whole_numbers(const Keys& keys, std::size_t n, std::int64_t& low, std::uint64_t& span) {
  // NaN is skipped as missing, and any fractional value makes the whole column ineligible.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = keys[i];
    if (std::isnan(v)) continue;
    if (std::trunc(v) != v) return false;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Fails when every key is NaN, or when a key lies beyond the exact bound. Example: keys {3.0,
  // 5.0, NaN, 4.0} give low 3, width 2 and span 3, so the offsets are 0, 2, -1 and 1.
  if (!(lo <= hi) || lo < -kWholeNumberBound || hi > kWholeNumberBound) return false;
  // Width is the key range in the unit of the keys; the check on the next line keeps the direct
  // table within a limit and within four slots per row plus slack.
  const auto width = static_cast<std::uint64_t>(hi - lo);
  if (width >= kDenseLimit || width > 4 * static_cast<std::uint64_t>(n) + kDenseSlack) return false;
  low = static_cast<std::int64_t>(lo);
  span = width + 1;
  return true;
}

// A probe converted to the learned key type, when it holds exactly that value.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Each as_key overload converts a probe to the learned key type and returns false when the exact
// value does not fit. A false probe then finds no position.
bool as_key(std::int64_t p, std::int64_t& k) { k = p; return true; }
bool as_key(std::uint64_t p, std::int64_t& k) {
  if (p > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  k = static_cast<std::int64_t>(p);
  return true;
}
// Rejects NaN, values outside [-2^63, 2^63) and fractions before the cast, so the cast is always
// defined.
bool as_key(double p, std::int64_t& k) {
  if (!(p >= -kTwo63 && p < kTwo63) || std::trunc(p) != p) return false;
  k = static_cast<std::int64_t>(p);
  return true;
}
bool as_key(std::uint64_t p, std::uint64_t& k) { k = p; return true; }
bool as_key(std::int64_t p, std::uint64_t& k) {
  if (p < 0) return false;
  k = static_cast<std::uint64_t>(p);
  return true;
}
bool as_key(double p, std::uint64_t& k) {
  if (!(p >= 0.0 && p < kTwo64) || std::trunc(p) != p) return false;
  k = static_cast<std::uint64_t>(p);
  return true;
}
bool as_key(double p, double& k) { k = p; return p == p; }
// The round trip catches integers that a double rounds. For example, 2^53 + 1 becomes 2^53,
// converts back to a different value, and is refused. The range test comes first, because the cast
// back from 2^63 would be undefined.
bool as_key(std::int64_t p, double& k) {
  k = static_cast<double>(p);
  return k >= -kTwo63 && k < kTwo63 && static_cast<std::int64_t>(k) == p;
}
bool as_key(std::uint64_t p, double& k) {
  k = static_cast<double>(p);
  return k < kTwo64 && static_cast<std::uint64_t>(k) == p;
}

template <class K>
constexpr bool is_integer_key = std::is_same_v<K, std::int64_t> || std::is_same_v<K, std::uint64_t>;

// Floats that are all whole and in a narrow range use the direct table. Any other float column is
// hashed, with NaN treated as missing.
template <class Sink>
KeyGroups group_floats(Column<double> keys, Sink& sink) {
  const std::size_t n = keys.size;
  std::int64_t low = 0;
  std::uint64_t span = 0;
  if (whole_numbers(keys, n, low, span))
    return group_dense(
        n, span,
        [&](std::size_t i) -> std::int64_t {
          const double v = keys[i];
          // Whole numbers from whole_numbers convert exactly, so v minus low lies in [0, span).
          return std::isnan(v) ? -1 : static_cast<std::int64_t>(v) - low;
        },
        sink);
  return group_hashed<double>(keys, n, [&](std::size_t i) { return std::isnan(keys[i]); }, sink);
}

// Runs the grouping with a code-writing sink and moves the codes into the result.
template <class Group>
KeyGroups with_codes(Group group) {
  WriteCodes sink;
  KeyGroups out = group(sink);
  sink.finish();
  out.codes = std::move(sink.codes);
  return out;
}

// As with_codes, but the result's codes stay empty and the per-group counts go to `counts`.
template <class Group>
KeyGroups with_counts(Group group, std::vector<std::int64_t>& counts) {
  CountRows sink;
  KeyGroups out = group(sink);
  sink.finish();
  counts = std::move(sink.counts);
  return out;
}

}  // namespace

KeyGroups group_keys(Column<std::int64_t> keys) {
  return with_codes([&](auto& sink) { return group_integers(keys, sink); });
}
KeyGroups group_keys(Column<std::uint64_t> keys) {
  return with_codes([&](auto& sink) { return group_integers(keys, sink); });
}
KeyGroups group_keys(Column<double> keys) {
  return with_codes([&](auto& sink) { return group_floats(keys, sink); });
}
KeyGroups group_keys(const TextKey* keys, const std::uint8_t* missing, std::size_t n) {
  return with_codes([&](auto& sink) {
    return group_hashed<TextKey>(keys, n, [missing](std::size_t i) { return missing[i] != 0; }, sink);
  });
}

KeyGroups count_keys(Column<std::int64_t> keys, std::vector<std::int64_t>& counts) {
  return with_counts([&](auto& sink) { return group_integers(keys, sink); }, counts);
}
KeyGroups count_keys(Column<std::uint64_t> keys, std::vector<std::int64_t>& counts) {
  return with_counts([&](auto& sink) { return group_integers(keys, sink); }, counts);
}
KeyGroups count_keys(Column<double> keys, std::vector<std::int64_t>& counts) {
  return with_counts([&](auto& sink) { return group_floats(keys, sink); }, counts);
}

// Rows with the same identity share a group. No order is built, since identities need no sorted
// output.
KeyGroups group_identities(Column<std::uint64_t> identities) {
  return with_codes([&](auto& sink) {
    return group_hashed<std::uint64_t>(identities, identities.size, [](std::size_t) { return false; }, sink, false);
  });
}

// Each row's group is the key group of its identity group, and a missing row stays missing.
// `identities` has one entry per identity group, so its first_row entries are identity group
// numbers, not rows.
KeyGroups compose(const KeyGroups& rows, const KeyGroups& identities) {
  KeyGroups out;
  out.codes.resize(rows.codes.size());
  for (std::size_t i = 0; i < rows.codes.size(); ++i)
    out.codes[i] = rows.codes[i] < 0 ? -1 : identities.codes[static_cast<std::size_t>(rows.codes[i])];
  out.first_row.reserve(identities.first_row.size());
  // Maps an identity group's number to the first row that holds that identity.
  for (std::int64_t first : identities.first_row) out.first_row.push_back(rows.first_row[static_cast<std::size_t>(first)]);
  out.order = identities.order;
  return out;
}

template <class T>
void key_ranks(const KeyGroups& groups, T missing, T* out) {
  std::vector<T> rank(groups.order.size());
  // Inverts order: with order {2, 0, 1}, group 2 gets rank 0, group 0 rank 1 and group 1 rank 2.
  for (std::size_t r = 0; r < groups.order.size(); ++r) rank[static_cast<std::size_t>(groups.order[r])] = static_cast<T>(r);
  for (std::size_t i = 0; i < groups.codes.size(); ++i)
    out[i] = groups.codes[i] < 0 ? missing : rank[static_cast<std::size_t>(groups.codes[i])];
}
template void key_ranks<std::int64_t>(const KeyGroups&, std::int64_t, std::int64_t*);
template void key_ranks<double>(const KeyGroups&, double, double*);

// Calls visit(i, position) for each probe in order (position -1: missing or
// never learned) until visit returns false; returns whether every probe was
// visited.
template <class Learned, class Probe, class Visit>
bool visit_positions(const Learned* learned, std::size_t k, Column<Probe> probes, Visit visit) {
  // Integer learned keys in a narrow range, and whole floats in a narrow range, are addressed
  // directly. All other learned keys are hashed.
  const std::size_t n = probes.size;
  if constexpr (is_integer_key<Learned>) {
    Learned low{};
    if (auto span = dense_span(learned, k, low)) {
      std::vector<std::int64_t> slot(*span, -1);
      // The loop walks backward, so a lower index overwrites a higher one holding the same key.
      for (std::size_t j = k; j-- > 0;)  // the first of equal keys wins
        slot[static_cast<std::uint64_t>(learned[j]) - static_cast<std::uint64_t>(low)] = static_cast<std::int64_t>(j);
      for (std::size_t i = 0; i < n; ++i) {
        Learned key;
        std::int64_t at = -1;
        if (as_key(probes[i], key)) {
          // An unsigned offset below the span also rejects probes under low, because their
          // negative difference wraps to a huge value.
          const std::uint64_t offset = static_cast<std::uint64_t>(key) - static_cast<std::uint64_t>(low);
          if (offset < *span) at = slot[offset];
        }
        if (!visit(i, at)) return false;
      }
      return true;
    }
  }
  if constexpr (std::is_same_v<Learned, double>) {
    std::int64_t low = 0;
    std::uint64_t span = 0;
    if (whole_numbers(learned, k, low, span)) {
      std::vector<std::int64_t> slot(span, -1);
      for (std::size_t j = k; j-- > 0;)
        if (!std::isnan(learned[j])) slot[static_cast<std::size_t>(static_cast<std::int64_t>(learned[j]) - low)] = static_cast<std::int64_t>(j);
      for (std::size_t i = 0; i < n; ++i) {
        std::int64_t whole = 0, at = -1;
        double key;
        // The probe must first be a non-NaN double and then a whole number in the int64 range. For
        // example, 2.5 fails the second test.
        if (as_key(probes[i], key) && as_key(key, whole)) {
          const std::uint64_t offset = static_cast<std::uint64_t>(whole) - static_cast<std::uint64_t>(low);
          if (offset < span) at = slot[offset];
        }
        if (!visit(i, at)) return false;
      }
      return true;
    }
  }
  // Position holds, for each table id, the first learned index that inserted it.
  DistinctKeys<Learned> table(k);
  std::vector<std::int64_t> position;
  for (std::size_t j = 0; j < k; ++j)
    if (table.insert(learned[j]).second) position.push_back(static_cast<std::int64_t>(j));
  // Distinct learned keys (a table's index) are numbered by their position.
  const bool numbered = position.size() == k;
  const auto hasher = table.hasher();
  auto hash_of = [&](std::size_t i) {
    Learned key;
    return as_key(probes[i], key) ? hasher(key) : 0;
  };
  const bool ahead = table.large();
  // Built over an empty range when the table is small, so hashes(i) is never read in that case.
  HashesAhead hashes(table, 0, ahead ? n : 0, hash_of);
  // A block of positions first, then the visits, each told of the position
  // some rows ahead: what it reads there is then on its way too.
  constexpr std::size_t kBlock = 256, kAhead = 16;
  // Positions are found for a block of up to 256 probes first, then visited. Each visit is
  // preceded by the prefetch of the position kAhead rows further on.
  std::int64_t block[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t len = std::min(kBlock, n - start);
    for (std::size_t b = 0; b < len; ++b) {
      const std::size_t i = start + b;
      const std::uint64_t hash = ahead ? hashes(i) : hash_of(i);
      Learned key;
      std::int64_t at = -1;
      if (as_key(probes[i], key)) {
        const std::int64_t id = table.find(key, hash);
        if (id >= 0) at = numbered ? id : position[static_cast<std::size_t>(id)];
      }
      block[b] = at;
    }
    if (ahead) {
      // The first kAhead positions of the block are prefetched before any visit.
      for (std::size_t b = 0; b < len && b < kAhead; ++b) visit.ahead(block[b]);
      for (std::size_t b = 0; b < len; ++b) {
        if (b + kAhead < len) visit.ahead(block[b + kAhead]);
        if (!visit(start + b, block[b])) return false;
      }
    } else {
      for (std::size_t b = 0; b < len; ++b)
        if (!visit(start + b, block[b])) return false;
    }
  }
  return true;
}

// A visitor that reads nothing by position.
template <class F>
struct Visitor {
  // The wrapped callable; its bool result decides whether visiting continues.
  F f;
  void ahead(std::int64_t) const {}
  bool operator()(std::size_t i, std::int64_t at) { return f(i, at); }
};
template <class F>
Visitor(F) -> Visitor<F>;

// Every probe is visited, so out is fully written and the count of -1 entries is the number of
// unmatched probes.
template <class Learned, class Probe>
std::size_t lookup_keys(const Learned* learned, std::size_t k, Column<Probe> probes, std::int64_t* out) {
  visit_positions(learned, k, probes, Visitor{[out](std::size_t i, std::int64_t at) {
                    out[i] = at;
                    return true;
                  }});
  return static_cast<std::size_t>(std::count_if(out, out + probes.size, [](std::int64_t at) { return at < 0; }));
}

namespace {

// Copies the value and label at each probe's learned position into the outputs.
struct Gather {
  const std::uint64_t* values;
  const std::uint64_t* labels;
  std::uint64_t* values_out;
  std::uint64_t* labels_out;
  void ahead(std::int64_t at) const {
    if (at < 0) return;
    __builtin_prefetch(values + at);
    __builtin_prefetch(labels + at);
  }
  bool operator()(std::size_t i, std::int64_t at) const {
    // Returning false stops visit_positions at the first probe that is missing or unlearned.
    if (at < 0) return false;
    values_out[i] = values[at];
    labels_out[i] = labels[at];
    return true;
  }
};

}  // namespace

// True only when every probe found a learned key.
template <class Learned, class Probe>
bool lookup_gather(const Learned* learned, std::size_t k, Column<Probe> probes, const std::uint64_t* values,
                   const std::uint64_t* labels, std::uint64_t* values_out, std::uint64_t* labels_out) {
  return visit_positions(learned, k, probes, Gather{values, labels, values_out, labels_out});
}

// Instantiates both lookups for every pairing of int64, uint64 and double as the learned and probe
// types.
#define QL_LOOKUP(L, P)                                                                  \
  template std::size_t lookup_keys<L, P>(const L*, std::size_t, Column<P>, std::int64_t*); \
  template bool lookup_gather<L, P>(const L*, std::size_t, Column<P>, const std::uint64_t*, const std::uint64_t*, \
                                    std::uint64_t*, std::uint64_t*);
QL_LOOKUP(std::int64_t, std::int64_t)
QL_LOOKUP(std::int64_t, std::uint64_t)
QL_LOOKUP(std::int64_t, double)
QL_LOOKUP(std::uint64_t, std::int64_t)
QL_LOOKUP(std::uint64_t, std::uint64_t)
QL_LOOKUP(std::uint64_t, double)
QL_LOOKUP(double, std::int64_t)
QL_LOOKUP(double, std::uint64_t)
QL_LOOKUP(double, double)
#undef QL_LOOKUP

std::size_t lookup_keys(const TextKey* learned, std::size_t k, const TextKey* probes,
                        const std::uint8_t* probe_missing, std::size_t n, std::int64_t* out) {
  // Text keys skip the direct table and the read-ahead: every lookup goes through the hash table.
  DistinctKeys<TextKey> table(k);
  std::vector<std::int64_t> position;
  for (std::size_t j = 0; j < k; ++j)
    if (table.insert(learned[j]).second) position.push_back(static_cast<std::int64_t>(j));
  std::size_t unseen = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t at = -1;
    // Missing probes are not looked up; they count as unseen.
    if (!probe_missing[i]) {
      const std::int64_t id = table.find(probes[i]);
      if (id >= 0) at = position[static_cast<std::size_t>(id)];
    }
    out[i] = at;
    unseen += at < 0;
  }
  return unseen;
}

}  // namespace ql::kernels
