// The key table under chosen seeds, for bench_hash_tables.py --seeds: one
// program runs the kernels of several trees of the library (this one and an
// earlier revision, say) on the same rows and the same seeds, interleaved,
// so that a difference between them is the trees' and not the machine's.
//
// The file is compiled in two roles:
// - once for each tree, with -DQL_SEEDS_TREE, -Dql=<name> and that tree's
//   native/ folder on the include path, beside the tree's key_groups.cpp
//   compiled with the same -Dql=<name>: the tree's kernels then live in a
//   namespace of their own, and the process's seed, which they read through
//   hash_seed(), is the one this file sets (the tree's seeded_hash.cpp, which
//   draws a random one, is left out);
// - once as the program, with -DQL_SEEDS_TREES="TREE(<name>) ...".
//
// The program reads nothing and writes one JSON object a line: for each key
// set, tree and seed, the mean and the largest number of slots a look-up of
// a key visits, and the least CPU time of count_keys (the grouping
// Frequency().fit runs) over the rows in `rounds` rounds, each round taking
// every seed and every tree in turn.
//
//     hash_table_seeds [seeds (50)] [rounds (7)] [rows (10^6)] [distinct (1000)]
#include <cstddef>
#include <cstdint>

// The interface between the roles uses plain types only: each tree's own
// types are distinct.
struct SeedsResult {
  double mean_probes;
  double max_probes;
  double ms;
  bool consistent;  // the table's own longest run matches the one traced here
};

#if defined(QL_SEEDS_TREE)

#include <algorithm>
#include <ctime>
#include <vector>

#include "kernels/distinct_keys.hpp"
#include "kernels/key_groups.hpp"

namespace ql {
namespace kernels {

HashSeed chosen_seed;
const HashSeed& hash_seed() noexcept { return chosen_seed; }

}  // namespace kernels

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The number of slots of a table, which a tree's table tells (slots()) or,
// in trees whose slots held a key and a 64-bit number, its footprint shows.
template <class K, class Table>
auto slot_count(const Table& table, int) -> decltype(table.slots()) {
  return table.slots();
}
template <class K, class Table>
std::size_t slot_count(const Table& table, long) {
  return table.footprint() / (sizeof(K) + sizeof(std::int64_t));
}

// The slots each key's look-up visits, traced from the table's hash and size
// by its rule (home slot from the hash's top bits, then the next slots in
// turn), keys going in in order of first appearance as the grouping puts them.
template <class K>
void probes(const K* keys, std::size_t k, SeedsResult& r) {
  kernels::DistinctKeys<K> table;
  for (std::size_t j = 0; j < k; ++j) table.insert(keys[j]);
  const std::size_t size = slot_count<K>(table, 0);
  int shift = 64;
  for (std::size_t s = size; s > 1; s >>= 1) --shift;
  std::vector<char> taken(size, 0);
  std::size_t visited = 0, most = 0;
  for (const K& key : table.keys()) {
    std::size_t at = static_cast<std::size_t>(table.hash(key) >> shift), n = 1;
    for (; taken[at]; ++n) at = (at + 1) & (size - 1);
    taken[at] = 1;
    visited += n;
    most = std::max(most, n);
  }
  r.mean_probes = static_cast<double>(visited) / static_cast<double>(k);
  r.max_probes = static_cast<double>(most);
  r.consistent = kernels::longest_run(size, [&](std::size_t at) { return taken[at] != 0; }) == table.longest_run();
}

template <class K>
double grouping_ms(const K* rows, std::size_t n) {
  std::vector<std::int64_t> counts;
  const double start = cpu_ms();
  const kernels::KeyGroups groups = kernels::count_keys(kernels::Column<K>(rows, n), counts);
  const double ms = cpu_ms() - start;
  return groups.first_row.empty() ? -1 : ms;
}

}  // namespace

// floats: keys and rows are doubles, else int64. With `time` false only the
// probes are traced; else only the time is taken.
void seeds_measure(const std::uint64_t* words, bool floats, const void* keys, std::size_t k, const void* rows,
                   std::size_t n, bool time, SeedsResult& r) {
  // The process's seed is made so: four random words, the multiplier odd.
  kernels::chosen_seed = kernels::HashSeed{{words[0], words[1] | 1, words[2], words[3]}};
  if (!time) {
    if (floats) probes(static_cast<const double*>(keys), k, r);
    else probes(static_cast<const std::int64_t*>(keys), k, r);
  } else {
    r.ms = floats ? grouping_ms(static_cast<const double*>(rows), n)
                  : grouping_ms(static_cast<const std::int64_t*>(rows), n);
  }
}

}  // namespace ql

#else

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define TREE(name)                                                                                          \
  namespace name {                                                                                          \
  void seeds_measure(const std::uint64_t*, bool, const void*, std::size_t, const void*, std::size_t, bool, \
                     SeedsResult&);                                                                         \
  }
QL_SEEDS_TREES
#undef TREE

namespace {

using Measure = void (*)(const std::uint64_t*, bool, const void*, std::size_t, const void*, std::size_t, bool,
                         SeedsResult&);
struct Tree {
  const char* name;
  Measure measure;
};
#define TREE(name) Tree{#name, &name::seeds_measure},
const Tree kTrees[] = {QL_SEEDS_TREES};
#undef TREE

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct KeySet {
  const char* name;
  bool floats;
  std::vector<double> fkeys;
  std::vector<std::int64_t> ikeys;
};

std::vector<KeySet> key_sets(std::size_t distinct) {
  std::vector<KeySet> sets;
  for (auto [name, step] : {std::pair{"halves", 0.5}, std::pair{"quarters", 0.25}, std::pair{"eighths", 0.125}}) {
    KeySet s{name, true, {}, {}};
    for (std::size_t j = 0; j < distinct; ++j) s.fkeys.push_back(static_cast<double>(j) * step);
    sets.push_back(s);
  }
  std::uint64_t state = 11;
  KeySet full{"full mantissa", true, {}, {}};
  for (std::size_t j = 0; j < distinct; ++j)
    full.fkeys.push_back(static_cast<double>(splitmix(state) >> 11) * 0x1p-53 * static_cast<double>(distinct));
  sets.push_back(full);
  KeySet wide{"int64", false, {}, {}};
  for (std::size_t j = 0; j < distinct; ++j) wide.ikeys.push_back(static_cast<std::int64_t>(splitmix(state)));
  sets.push_back(wide);
  return sets;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arg = [&](int i, long fallback) { return argc > i ? std::atol(argv[i]) : fallback; };
  const auto seeds = static_cast<std::size_t>(arg(1, 50)), rounds = static_cast<std::size_t>(arg(2, 7));
  const auto n = static_cast<std::size_t>(arg(3, 1000000)), distinct = static_cast<std::size_t>(arg(4, 1000));
  const std::size_t trees = sizeof kTrees / sizeof kTrees[0];
  std::vector<std::uint64_t> words(4 * seeds);
  std::uint64_t state = 35;
  for (std::uint64_t& w : words) w = splitmix(state);
  for (KeySet& set : key_sets(distinct)) {
    // Rows drawn from the keys, the keys listed in order of first appearance.
    std::vector<std::size_t> pick(n);
    for (std::size_t& p : pick) p = splitmix(state) % distinct;
    std::vector<double> frows, fkeys;
    std::vector<std::int64_t> irows, ikeys;
    std::vector<char> seen(distinct, 0);
    for (std::size_t p : pick) {
      if (set.floats) frows.push_back(set.fkeys[p]);
      else irows.push_back(set.ikeys[p]);
      if (!seen[p]) {
        seen[p] = 1;
        if (set.floats) fkeys.push_back(set.fkeys[p]);
        else ikeys.push_back(set.ikeys[p]);
      }
    }
    const void* keys = set.floats ? static_cast<const void*>(fkeys.data()) : ikeys.data();
    const void* rows = set.floats ? static_cast<const void*>(frows.data()) : irows.data();
    const std::size_t k = set.floats ? fkeys.size() : ikeys.size();
    std::vector<SeedsResult> results(seeds * trees);
    for (std::size_t s = 0; s < seeds; ++s)
      for (std::size_t t = 0; t < trees; ++t) {
        SeedsResult& r = results[s * trees + t];
        kTrees[t].measure(&words[4 * s], set.floats, keys, k, rows, n, false, r);
        r.ms = 1e300;
      }
    for (std::size_t round = 0; round < rounds; ++round)
      for (std::size_t s = 0; s < seeds; ++s)
        for (std::size_t t = 0; t < trees; ++t) {
          SeedsResult once{};
          kTrees[t].measure(&words[4 * s], set.floats, keys, k, rows, n, true, once);
          SeedsResult& r = results[s * trees + t];
          r.ms = std::min(r.ms, once.ms);
        }
    for (std::size_t s = 0; s < seeds; ++s)
      for (std::size_t t = 0; t < trees; ++t) {
        const SeedsResult& r = results[s * trees + t];
        std::printf(
            "{\"keys\": \"%s\", \"tree\": \"%s\", \"seed\": %zu, \"mean_probes\": %.4f, \"max_probes\": %.0f, "
            "\"ms\": %.4f, \"consistent\": %s}\n",
            set.name, kTrees[t].name, s, r.mean_probes, r.max_probes, r.ms, r.consistent ? "true" : "false");
      }
    std::fflush(stdout);
  }
}

#endif
