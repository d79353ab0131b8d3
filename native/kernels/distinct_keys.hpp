// The open-addressing table that numbers distinct keys in order of first
// appearance: the grouping of key columns, the distinct values of a run and
// the members of a set (member_keys.hpp) rest on it. Slots are found through
// the process's seeded hash, so crafted keys cannot crowd one slot; the
// numbers given out, and so every answer built on them, do not depend on the
// seed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernels/limit_error.hpp"
#include "kernels/seeded_hash.hpp"

namespace ql::kernels {

// A text key: its bytes, and a hash of them supplied by the caller (equal
// texts must have equal hashes; the table mixes it with the seed).
struct TextKey {
  std::string_view text;
  std::uint64_t hash = 0;

  bool operator==(const TextKey& other) const { return hash == other.hash && text == other.text; }
  bool operator<(const TextKey& other) const { return text < other.text; }
};

// A text is hashed by the hash it carries.
inline std::uint64_t key_bits(const TextKey& k) { return k.hash; }

// A slot holds the key beside its number (-1: empty), so a probe touches one
// cache line (a packed slot, below, now and then two). Numbers are of the
// signed type `Id`: 32 bits number 2^31 keys, more than any table at these
// sizes holds (its slots alone would take 48 GiB), in half the room of a
// 64-bit number. A key past the largest number is refused (LimitError),
// never numbered by a wrapped count.
template <class K, class Id = std::int32_t>
class DistinctKeys {
  static_assert(std::is_integral_v<Id> && std::is_signed_v<Id>, "a slot's number is signed, -1 for empty");

 public:
  // The most keys a table numbers.
  static constexpr std::size_t kMostKeys = std::size_t{std::numeric_limits<Id>::max()} + 1;

  // Sized for `expected` keys: they go in without a resize. A table whose
  // keys are not known ahead starts large enough that most never grow; one
  // sized for its keys (a set's members, say) takes no more than they need,
  // since making a table costs as much as the slots it clears.
  explicit DistinctKeys(std::size_t expected = 0) {
    std::size_t size = expected == 0 ? 2048 : 16;
    while (expected * fill_for(size) > size) size *= 2;
    resize(size);
  }

  std::uint64_t hash(const K& key) const { return hash_(key_bits(key)); }
  // The table's hash as a value: a loop that hashes through its own copy
  // keeps the seed in registers instead of reading it back after every
  // store to the table.
  struct Hasher {
    SeededHash hash;
    std::uint64_t operator()(const K& key) const { return hash(key_bits(key)); }
  };
  Hasher hasher() const { return Hasher{hash_}; }

  // The key's number, and whether it was new; `hash` is hash(key).
  std::pair<std::int64_t, bool> insert(const K& key) { return insert(key, hash(key)); }
  std::pair<std::int64_t, bool> insert(const K& key, std::uint64_t hash) {
    std::size_t at = hash >> shift_;
    while (slots_[at].id >= 0) {
      if (slots_[at].key == key) return {slots_[at].id, false};
      at = (at + 1) & mask_;
    }
    if (keys_.size() == kMostKeys) throw LimitError("a key table holds at most " + std::to_string(kMostKeys) + " keys");
    const auto id = static_cast<std::int64_t>(keys_.size());
    slots_[at] = Slot{key, static_cast<Id>(id)};
    keys_.push_back(key);
    if (keys_.size() * fill_ > slots_.size()) resize(slots_.size() * 2);
    return {id, true};
  }

  std::int64_t find(const K& key) const { return find(key, hash(key)); }
  std::int64_t find(const K& key, std::uint64_t hash) const {
    std::size_t at = hash >> shift_;
    while (slots_[at].id >= 0) {
      if (slots_[at].key == key) return slots_[at].id;
      at = (at + 1) & mask_;
    }
    return -1;
  }

  // Whether the key is in the table: a look-up that needs no number, one
  // branch a slot (an empty slot holds K{}, which a key may equal).
  bool contains(const K& key, std::uint64_t hash) const {
    std::size_t at = hash >> shift_;
    for (;;) {
      const Slot& slot = slots_[at];
      const bool same = slot.key == key, empty = slot.id < 0;
      if (same | empty) return !empty;
      at = (at + 1) & mask_;
    }
  }

  // Asks for the slot a key of this hash is looked for first, ahead of the
  // look-up: a table larger than the cache then waits for many slots at once.
  // A slot that starts near the end of a cache line ends in the next.
  void prefetch(std::uint64_t hash) const {
    const char* slot = reinterpret_cast<const char*>(&slots_[hash >> shift_]);
    __builtin_prefetch(slot);
    __builtin_prefetch(slot + sizeof(Slot) - 1);
  }
  bool large() const { return footprint() > (std::size_t{1} << 20); }
  // The bytes the slots take, and their number.
  std::size_t footprint() const { return slots_.size() * sizeof(Slot); }
  std::size_t slots() const { return slots_.size(); }

  // The longest run of occupied slots, which bounds the probes of a look-up:
  // how well the keys spread (for tests and benchmarks).
  std::size_t longest_run() const {
    return kernels::longest_run(slots_.size(), [&](std::size_t at) { return slots_[at].id >= 0; });
  }

  // The distinct keys by number.
  const std::vector<K>& keys() const { return keys_; }
  std::size_t size() const { return keys_.size(); }

  // The distinct keys by number, taken out of the table, whose slots are
  // freed then: a caller done with look-ups goes on to work on the keys
  // without the table's memory. Nothing is looked up in the table after.
  std::vector<K> take_keys() {
    std::vector<Slot>().swap(slots_);
    return std::move(keys_);
  }

 private:
  // A key of one machine word lies beside its number unaligned, packed into
  // 12 bytes instead of 16: loading it unaligned costs no more unless it
  // crosses a cache line, as three slots in sixteen do (prefetch asks for
  // both lines). A longer key (a text) keeps its alignment, since its
  // comparison reads more than the slot anyway.
#pragma pack(push, 4)
  struct PackedSlot {
    K key{};
    Id id = -1;
  };
#pragma pack(pop)
  struct AlignedSlot {
    K key{};
    Id id = -1;
  };
  using Slot = std::conditional_t<sizeof(K) <= sizeof(std::uint64_t), PackedSlot, AlignedSlot>;

  // A sparse table keeps most look-ups to their first slot, so the branch
  // is predictable: one that goes on past it costs as much as several that
  // stop there. Keys spread by the seeded hash as random keys do: an eighth
  // full, one look-up in some sixteen goes on, a quarter full one in eight,
  // half full one in four. Tables under 2^16 slots are an eighth full,
  // tables under 2^19 a quarter, larger ones half, to stay nearer the cache:
  // 10^5 keys take 2^19 slots, a fifth full (grouping them in half as many
  // slots took a tenth longer), and up to 2^18 keys stay in them. At most one
  // key in fill_for(size) slots.
  static std::size_t fill_for(std::size_t size) {
    return size < (std::size_t{1} << 16) ? 8 : size < (std::size_t{1} << 19) ? 4 : 2;
  }

  void resize(std::size_t size) {
    // The table reads the hash's top bits.
    fill_ = fill_for(size);
    // The keys go in again from keys_: the old slots are freed first, so
    // that growing never holds both tables.
    std::vector<Slot>().swap(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --shift_;
    for (std::size_t id = 0; id < keys_.size(); ++id) {
      std::size_t at = hash(keys_[id]) >> shift_;
      while (slots_[at].id >= 0) at = (at + 1) & mask_;
      slots_[at] = Slot{keys_[id], static_cast<Id>(id)};
    }
  }

  SeededHash hash_;
  std::vector<Slot> slots_;
  std::vector<K> keys_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t fill_ = 8;
};

// Hashes of the rows [first, last), each taken kAhead rows before it is
// used and its slot asked for then: hash(i) gives row i's hash (anything for
// a row not looked up). Only a table that outgrows the nearer caches gains
// by it.
template <class Table, class Hash>
class HashesAhead {
 public:
  static constexpr std::size_t kAhead = 16;
  HashesAhead(const Table& table, std::size_t first, std::size_t last, Hash hash)
      : table_(table), n_(last), hash_(hash) {
    for (std::size_t i = first; i < first + kAhead && i < last; ++i) take(i);
  }
  // Row i's hash; rows must be asked for in order.
  std::uint64_t operator()(std::size_t i) {
    const std::uint64_t h = ring_[i % kAhead];
    if (i + kAhead < n_) take(i + kAhead);
    return h;
  }

 private:
  void take(std::size_t i) {
    const std::uint64_t h = hash_(i);
    ring_[i % kAhead] = h;
    table_.prefetch(h);
  }
  const Table& table_;
  std::size_t n_;
  Hash hash_;
  std::uint64_t ring_[kAhead] = {};
};

// Integers spanning a range not much wider than their number are addressed
// directly, by their offset from the lowest, instead of hashed: the key
// groups of a column and the members of a set alike.
constexpr std::uint64_t kDenseSlack = 1 << 16;
constexpr std::uint64_t kDenseLimit = std::uint64_t{1} << 26;

// The width of the range of n integer keys (keys[i] the i-th) when they are
// addressed directly, `low` set to the lowest; nothing when they are hashed.
template <class K, class Keys>
std::optional<std::uint64_t> dense_span(const Keys& keys, std::size_t n, K& low) {
  if (n == 0) return std::nullopt;
  K lo = keys[0], hi = keys[0];
  for (std::size_t i = 1; i < n; ++i) {
    const K v = keys[i];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  if (span >= kDenseLimit || span > 4 * static_cast<std::uint64_t>(n) + kDenseSlack) return std::nullopt;
  low = lo;
  return span + 1;
}

}  // namespace ql::kernels
