// The members of a set, for `x in set` over numbers and texts, kept in the
// key table (distinct_keys.hpp). Each member is kept once, under the one key
// its value has, so that a look-up asks one table:
// - a whole number within the signed 64-bit range as that integer, a whole
//   number in [2^63, 2^64) as an unsigned integer, any other number as a
//   double; numbers of different types that compare equal (1, 1.0 and True,
//   -0.0 and 0.0) share a key, and NaN is a member of nothing;
// - a text by its code points, whatever width holds them.
// Plain C++.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "kernels/column_view.hpp"
#include "kernels/distinct_keys.hpp"
#include "kernels/seeded_hash.hpp"

namespace ql::kernels {

// A few keys are compared in turn; more go into the key table.
template <class K>
class MemberKeys {
 public:
  static constexpr std::size_t kFew = 8;

  // Whether the key was new.
  bool add(const K& key) {
    if (table_) return table_->insert(key).second;
    for (const K& k : few_)
      if (k == key) return false;
    few_.push_back(key);
    if (few_.size() > kFew) to_table(0);
    return true;
  }

  // Adds n keys, key_at(i) giving the i-th: a table is sized for all of them
  // at once.
  template <class KeyAt>
  void add_each(std::size_t n, KeyAt key_at) {
    if (!table_ && few_.size() + n <= kFew) {
      for (std::size_t i = 0; i < n; ++i) add(key_at(i));
      return;
    }
    if (!table_) to_table(n);
    DistinctKeys<K>& table = *table_;
    const auto hasher = table.hasher();
    auto hash_of = [&](std::size_t i) { return hasher(key_at(i)); };
    const bool ahead = table.large();
    HashesAhead hashes(table, 0, ahead ? n : 0, hash_of);
    for (std::size_t i = 0; i < n; ++i) table.insert(key_at(i), ahead ? hashes(i) : hash_of(i));
  }

  // out[i]: whether key_at(i) is a member, for i < n. The slots of keys some
  // rows ahead are asked for once the table outgrows the first-level cache.
  template <class KeyAt>
  void find_each(std::size_t n, KeyAt key_at, std::uint8_t* out) const {
    if (!table_) {
      std::memset(out, 0, n);
      for (const K& k : few_)
        for (std::size_t i = 0; i < n; ++i) out[i] |= static_cast<std::uint8_t>(key_at(i) == k);
      return;
    }
    const DistinctKeys<K>& table = *table_;
    const auto hasher = table.hasher();
    auto hash_of = [&](std::size_t i) { return hasher(key_at(i)); };
    if (table.footprint() <= (std::size_t{64} << 10)) {
      for (std::size_t i = 0; i < n; ++i) out[i] = table.contains(key_at(i), hash_of(i));
      return;
    }
    HashesAhead hashes(table, 0, n, hash_of);
    for (std::size_t i = 0; i < n; ++i) out[i] = table.contains(key_at(i), hashes(i));
  }

  bool empty() const { return !table_ && few_.empty(); }
  // The distinct keys.
  const std::vector<K>& keys() const { return table_ ? table_->keys() : few_; }
  bool contains(const K& key) const { return contains(key, ahead(key)); }

  // The first half of a look-up: the key's hash, its slot asked for when
  // the table is larger than the cache. `contains(key, ahead(key))` then
  // finishes it.
  std::uint64_t ahead(const K& key) const {
    if (!table_) return 0;
    const std::uint64_t hash = table_->hash(key);
    if (table_->large()) table_->prefetch(hash);
    return hash;
  }
  bool contains(const K& key, std::uint64_t hash) const {
    if (table_) return table_->contains(key, hash);
    for (const K& k : few_)
      if (k == key) return true;
    return false;
  }

 private:
  void to_table(std::size_t more) {
    table_.emplace(few_.size() + more);
    for (const K& k : few_) table_->insert(k);
    few_.clear();
  }

  std::vector<K> few_;
  std::optional<DistinctKeys<K>> table_;
};

// Where a number is kept, and under which key.
struct NumberKey {
  enum Where : std::uint8_t { kNowhere, kInt, kHigh, kOther };  // kNowhere: NaN
  Where where = kNowhere;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0.0;
};

template <class T>
NumberKey number_key(T v) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
  constexpr double kTwo63 = 9223372036854775808.0, kTwo64 = 18446744073709551616.0;
  NumberKey k;
  if constexpr (std::is_floating_point_v<T>) {
    const double d = static_cast<double>(v);
    if (std::isnan(d)) return k;
    if (std::trunc(d) == d && d >= -kTwo63 && d < kTwo64) {
      if (d < kTwo63) {
        k.where = NumberKey::kInt;
        k.i = static_cast<std::int64_t>(d);
      } else {
        k.where = NumberKey::kHigh;
        k.u = static_cast<std::uint64_t>(d);
      }
    } else {
      k.where = NumberKey::kOther;
      k.d = d;
    }
  } else if constexpr (std::is_signed_v<T>) {
    k.where = NumberKey::kInt;
    k.i = static_cast<std::int64_t>(v);
  } else {
    const auto u = static_cast<std::uint64_t>(v);
    if (u >> 63) {
      k.where = NumberKey::kHigh;
      k.u = u;
    } else {
      k.where = NumberKey::kInt;
      k.i = static_cast<std::int64_t>(u);
    }
  }
  return k;
}

class NumberMembers {
 public:
  // Adds every number of a column; NaN is left out.
  template <class T>
  void add_each(Column<T> values) {
    const std::size_t n = values.size;
    std::size_t ints = 0, highs = 0, others = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const NumberKey k = number_key(values[i]);
      ints += k.where == NumberKey::kInt;
      highs += k.where == NumberKey::kHigh;
      others += k.where == NumberKey::kOther;
    }
    if (ints == n) {
      ints_.add_each(n, [&](std::size_t i) { return number_key(values[i]).i; });
      return;
    }
    std::vector<std::int64_t> is;
    std::vector<std::uint64_t> us;
    std::vector<double> ds;
    is.reserve(ints);
    us.reserve(highs);
    ds.reserve(others);
    for (std::size_t i = 0; i < n; ++i) {
      const NumberKey k = number_key(values[i]);
      if (k.where == NumberKey::kInt) is.push_back(k.i);
      if (k.where == NumberKey::kHigh) us.push_back(k.u);
      if (k.where == NumberKey::kOther) ds.push_back(k.d);
    }
    ints_.add_each(is.size(), [&](std::size_t i) { return is[i]; });
    highs_.add_each(us.size(), [&](std::size_t i) { return us[i]; });
    others_.add_each(ds.size(), [&](std::size_t i) { return ds[i]; });
  }

  bool empty() const { return ints_.empty() && highs_.empty() && others_.empty(); }
  // The members under each key: whole numbers in [-2^63, 2^63), in
  // [2^63, 2^64), and every other number.
  const std::vector<std::int64_t>& ints() const { return ints_.keys(); }
  const std::vector<std::uint64_t>& highs() const { return highs_.keys(); }
  const std::vector<double>& others() const { return others_.keys(); }

  template <class T>
  bool contains(T v) const {
    const NumberKey k = number_key(v);
    return k.where != NumberKey::kNowhere && contains(k, ahead(k));
  }

  // out[i]: whether column[i] is a member; `nan` for a NaN entry.
  template <class T>
  void mask(Column<T> column, std::uint8_t nan, std::uint8_t* out) const {
    if constexpr (std::is_integral_v<T> && (std::is_signed_v<T> || sizeof(T) < 8)) {
      // Every entry is keyed as a signed integer: one table answers, or, for
      // members in a narrow range and more entries than members, a set of
      // bits over that range.
      auto key_at = [&](std::size_t i) { return static_cast<std::int64_t>(column[i]); };
      const std::vector<std::int64_t>& members = ints_.keys();
      std::int64_t low = 0;
      const auto span = members.size() > MemberKeys<std::int64_t>::kFew && column.size > members.size()
                            ? dense_span(members, members.size(), low)
                            : std::nullopt;
      if (!span) {
        ints_.find_each(column.size, key_at, out);
        return;
      }
      std::vector<std::uint64_t> bits((*span + 63) / 64);
      for (std::int64_t m : members) {
        const std::uint64_t at = static_cast<std::uint64_t>(m) - static_cast<std::uint64_t>(low);
        bits[at >> 6] |= std::uint64_t{1} << (at & 63);
      }
      for (std::size_t i = 0; i < column.size; ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(key_at(i)) - static_cast<std::uint64_t>(low);
        out[i] = at < *span && ((bits[at >> 6] >> (at & 63)) & 1);
      }
    } else {
      // An entry may be kept in any of the tables: a block of entries is
      // keyed, and their slots asked for, before any is looked up.
      constexpr std::size_t kBlock = 64;
      NumberKey keys[kBlock];
      std::uint64_t hashes[kBlock];
      std::uint8_t found[kBlock];
      for (std::size_t start = 0; start < column.size; start += kBlock) {
        const std::size_t len = std::min(kBlock, column.size - start);
        for (std::size_t b = 0; b < len; ++b) {
          keys[b] = number_key(column[start + b]);
          hashes[b] = ahead(keys[b]);
        }
        for (std::size_t b = 0; b < len; ++b)
          found[b] = keys[b].where == NumberKey::kNowhere ? nan : static_cast<std::uint8_t>(contains(keys[b], hashes[b]));
        std::memcpy(out + start, found, len);
      }
    }
  }

 private:
  std::uint64_t ahead(const NumberKey& k) const {
    switch (k.where) {
      case NumberKey::kInt: return ints_.ahead(k.i);
      case NumberKey::kHigh: return highs_.ahead(k.u);
      case NumberKey::kOther: return others_.ahead(k.d);
      default: return 0;
    }
  }
  bool contains(const NumberKey& k, std::uint64_t hash) const {
    switch (k.where) {
      case NumberKey::kInt: return ints_.contains(k.i, hash);
      case NumberKey::kHigh: return highs_.contains(k.u, hash);
      case NumberKey::kOther: return others_.contains(k.d, hash);
      default: return false;
    }
  }

  MemberKeys<std::int64_t> ints_;    // whole numbers in [-2^63, 2^63)
  MemberKeys<std::uint64_t> highs_;  // whole numbers in [2^63, 2^64)
  MemberKeys<double> others_;        // any other number but NaN
};

// A text as its code points in one width (1, 2 or 4 bytes each), with a hash
// that equal texts share whatever width holds them: the seeded hash of the
// code points (TextMembers), or one their holder keeps with the text.
struct CodePoints {
  const void* data = nullptr;
  std::size_t size = 0;
  std::size_t width = 4;
  std::uint64_t hash = 0;

  // Texts of different hashes or lengths differ: their code points are
  // compared only when both agree.
  bool operator==(const CodePoints& other) const {
    return hash == other.hash && size == other.size && same_points(other);
  }
  bool same_points(const CodePoints& other) const;
};

inline std::uint64_t key_bits(const CodePoints& k) { return k.hash; }

// Texts under the seeded hash of their code points, for looking up texts
// that bring no hash of their own.
class TextMembers {
 public:
  // The n texts of `texts`, in any width; their hashes are not read.
  TextMembers(const CodePoints* texts, std::size_t n);

  // The keys point into points_: a copy's would point into the original's.
  // A move hands points_' buffer itself over (a vector's move keeps every
  // pointer to its elements valid, now into the new owner's), so the moved
  // keys point into their own owner's points.
  TextMembers(const TextMembers&) = delete;
  TextMembers& operator=(const TextMembers&) = delete;
  TextMembers(TextMembers&&) = default;
  TextMembers& operator=(TextMembers&&) = default;

  // NumPy's fixed-width texts: `width` code points each, padded with zeros,
  // `stride` bytes apart, each code point's bytes reversed when `swapped`.
  void mask_ucs4(const char* data, std::ptrdiff_t stride, std::size_t n, std::size_t width, bool swapped,
                 std::uint8_t* out) const;

 private:
  SeededHash hash_;
  // The members' code points, where the keys point, one text after another,
  // each in 4 bytes as the entries of a fixed-width column come: a member
  // is compared with an entry a block of bytes at a time, not unit by unit.
  std::vector<char32_t> points_;
  MemberKeys<CodePoints> keys_;
};

}  // namespace ql::kernels
