// Hashing for the library's hash tables, keyed by a seed drawn once per
// process. Values in a column come from outside: with a fixed hash anyone
// could compute keys that all land on one slot and make a table quadratic.
// Keyed, the slots of given keys cannot be known without the seed. Every
// answer of a table is independent of the seed (groups are numbered by first
// appearance or sorted); only the time taken depends on it.
//
// The mixer is the folded multiply (the two halves of a 128-bit product,
// xor-ed) of the key, xor-ed with a secret, by a secret odd multiplier, then
// multiplied once more by that multiplier. The fold makes every output bit
// depend on every input bit. The second multiply is for keys that vary in a
// few bits only: doubles of few mantissa bits (halves, quarters, eighths) and
// integers on a power-of-two stride. For them the product's high half hardly
// varies, and the folded product's top bits, which the key table reads, are a
// linear function of the key: spread more evenly than random keys under most
// multipliers, crowded into long runs under others (about one seed in ten
// made grouping a thousand such keys half as slow again or worse, one in a
// few hundred over ten times slower). The second multiply carries the lower
// bits of the fold, which mix both halves, into the top ones: keys then
// spread as random keys do whatever the seed.
// Digests that are part of an answer (md5) are not tables and do not use this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ql::kernels {

// k[0] and k[1] key the mixer; k[2] and k[3] start the hashes of texts.
struct HashSeed {
  std::uint64_t k[4];
};

// This process's seed, drawn on first use.
const HashSeed& hash_seed() noexcept;

// The seed keyed by four words (random ones for the process's own): the
// multiplier is made odd, as an odd multiplier never collapses a product to
// zero.
inline HashSeed seed_from(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  return HashSeed{{a, b | 1, c, d}};
}

inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  __extension__ typedef unsigned __int128 Wide;
  const Wide r = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// The bits a number is hashed by: numbers that compare equal give equal bits.
inline std::uint64_t key_bits(std::int64_t k) { return static_cast<std::uint64_t>(k); }
inline std::uint64_t key_bits(std::uint64_t k) { return k; }
inline std::uint64_t key_bits(double k) {
  if (k == 0.0) k = 0.0;  // -0.0 and 0.0 are one key
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof k);
  std::memcpy(&bits, &k, sizeof k);
  return bits;
}

// A copy of the seed is held by each table, so a hash reads no global state.
class SeededHash {
 public:
  SeededHash() noexcept : s_(hash_seed()) {}
  // Keyed by a given seed, for measuring the spread over many seeds.
  explicit SeededHash(const HashSeed& seed) noexcept : s_(seed) {}

  std::uint64_t operator()(std::uint64_t x) const {
    return fold_multiply(x ^ s_.k[0], s_.k[1]) * s_.k[1];
  }

  // A run of code points, given in any code-unit width: the same text hashes
  // alike whatever width holds it. Two code points go into each multiply.
  template <class U>
  std::uint64_t code_points(const U* p, std::size_t n) const {
    std::uint64_t h = s_.k[2];
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
      const std::uint64_t pair = static_cast<std::uint32_t>(p[k]) | (std::uint64_t{static_cast<std::uint32_t>(p[k + 1])} << 32);
      h = fold_multiply(h ^ pair ^ s_.k[0], s_.k[1]);
    }
    if (k < n) h = fold_multiply(h ^ static_cast<std::uint32_t>(p[k]) ^ s_.k[0], s_.k[1]);
    return (*this)(h ^ n);
  }

  // A run of bytes, eight into each multiply.
  std::uint64_t bytes(std::string_view b) const {
    std::uint64_t h = s_.k[3];
    std::size_t k = 0;
    for (; k + 8 <= b.size(); k += 8) {
      std::uint64_t word;
      std::memcpy(&word, b.data() + k, 8);
      h = fold_multiply(h ^ word ^ s_.k[0], s_.k[1]);
    }
    if (k < b.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, b.data() + k, b.size() - k);
      h = fold_multiply(h ^ word ^ s_.k[0], s_.k[1]);
    }
    return (*this)(h ^ b.size());
  }

 private:
  HashSeed s_;
};

// The longest run of consecutive occupied slots in an open-addressing table
// of `size` slots (a power of two), the run that wraps around included.
template <class Occupied>
std::size_t longest_run(std::size_t size, Occupied occupied) {
  std::size_t longest = 0, run = 0;
  for (std::size_t k = 0; k < 2 * size && longest < size; ++k) {
    run = occupied(k & (size - 1)) ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

// The seeded hash for the standard unordered containers, over the key types
// the library keeps in them. It holds no state of its own (the process's
// seed is read at each call) and its calls cannot throw: the standard
// containers then keep no copy of each key's hash in its node, so nodes keyed
// by numbers or pointers stay the size they have with the standard hash
// (seeded_hash.cpp holds it to that).
struct SeededHasher {
  std::size_t operator()(std::int64_t k) const noexcept { return SeededHash()(key_bits(k)); }
  std::size_t operator()(std::uint64_t k) const noexcept { return SeededHash()(key_bits(k)); }
  std::size_t operator()(double k) const noexcept { return SeededHash()(key_bits(k)); }
  std::size_t operator()(std::string_view k) const noexcept { return SeededHash().bytes(k); }
  std::size_t operator()(std::u32string_view k) const noexcept { return SeededHash().code_points(k.data(), k.size()); }
  std::size_t operator()(const void* k) const noexcept { return SeededHash()(reinterpret_cast<std::uintptr_t>(k)); }
};

}  // namespace ql::kernels
