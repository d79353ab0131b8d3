#include "kernels/key_groups.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace ql::kernels {

namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t hash_key(std::int64_t k) { return mix(static_cast<std::uint64_t>(k)); }
std::uint64_t hash_key(std::uint64_t k) { return mix(k); }
std::uint64_t hash_key(double k) {
  if (k == 0.0) k = 0.0;  // -0.0 and 0.0 are one key
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof k);
  std::copy_n(reinterpret_cast<const unsigned char*>(&k), sizeof k, reinterpret_cast<unsigned char*>(&bits));
  return mix(bits);
}
std::uint64_t hash_key(std::string_view k) { return mix(std::hash<std::string_view>{}(k)); }

// Open addressing over the distinct keys met so far; a slot holds the
// distinct key's number, or -1.
template <class K>
class DistinctKeys {
 public:
  DistinctKeys() : slots_(1024, -1), mask_(1023) {}

  // The key's number, and whether it was new.
  std::pair<std::int64_t, bool> insert(const K& key) {
    std::size_t at = hash_key(key) & mask_;
    while (slots_[at] >= 0) {
      if (keys_[static_cast<std::size_t>(slots_[at])] == key) return {slots_[at], false};
      at = (at + 1) & mask_;
    }
    const auto id = static_cast<std::int64_t>(keys_.size());
    slots_[at] = id;
    keys_.push_back(key);
    if (keys_.size() * 2 > slots_.size()) grow();
    return {id, true};
  }

  std::int64_t find(const K& key) const {
    std::size_t at = hash_key(key) & mask_;
    while (slots_[at] >= 0) {
      if (keys_[static_cast<std::size_t>(slots_[at])] == key) return slots_[at];
      at = (at + 1) & mask_;
    }
    return -1;
  }

  const std::vector<K>& keys() const { return keys_; }

 private:
  void grow() {
    slots_.assign(slots_.size() * 2, -1);
    mask_ = slots_.size() - 1;
    for (std::size_t id = 0; id < keys_.size(); ++id) {
      std::size_t at = hash_key(keys_[id]) & mask_;
      while (slots_[at] >= 0) at = (at + 1) & mask_;
      slots_[at] = static_cast<std::int64_t>(id);
    }
  }

  std::vector<std::int64_t> slots_;
  std::vector<K> keys_;
  std::size_t mask_;
};

template <class K, class Missing>
KeyGroups group_impl(const K* keys, std::size_t n, Missing missing) {
  KeyGroups out;
  out.codes.assign(n, -1);
  DistinctKeys<K> table;
  std::vector<std::int64_t> first;
  for (std::size_t i = 0; i < n; ++i) {
    if (missing(i)) continue;
    auto [id, is_new] = table.insert(keys[i]);
    if (is_new) first.push_back(static_cast<std::int64_t>(i));
    out.codes[i] = id;
  }
  const auto& distinct = table.keys();
  std::vector<std::int64_t> order(distinct.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return distinct[static_cast<std::size_t>(a)] < distinct[static_cast<std::size_t>(b)];
  });
  std::vector<std::int64_t> rank(distinct.size());
  out.first_row.resize(distinct.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    rank[static_cast<std::size_t>(order[r])] = static_cast<std::int64_t>(r);
    out.first_row[r] = first[static_cast<std::size_t>(order[r])];
  }
  for (auto& c : out.codes)
    if (c >= 0) c = rank[static_cast<std::size_t>(c)];
  return out;
}

// A probe converted to the learned key type, when it holds exactly that value.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

bool as_key(std::int64_t p, std::int64_t& k) { k = p; return true; }
bool as_key(std::uint64_t p, std::int64_t& k) {
  if (p > static_cast<std::uint64_t>(INT64_MAX)) return false;
  k = static_cast<std::int64_t>(p);
  return true;
}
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
bool as_key(std::int64_t p, double& k) {
  k = static_cast<double>(p);
  return k >= -kTwo63 && k < kTwo63 && static_cast<std::int64_t>(k) == p;
}
bool as_key(std::uint64_t p, double& k) {
  k = static_cast<double>(p);
  return k < kTwo64 && static_cast<std::uint64_t>(k) == p;
}

}  // namespace

KeyGroups group_keys(const std::int64_t* keys, std::size_t n) {
  return group_impl(keys, n, [](std::size_t) { return false; });
}
KeyGroups group_keys(const std::uint64_t* keys, std::size_t n) {
  return group_impl(keys, n, [](std::size_t) { return false; });
}
KeyGroups group_keys(const double* keys, std::size_t n) {
  return group_impl(keys, n, [keys](std::size_t i) { return std::isnan(keys[i]); });
}
KeyGroups group_keys(const std::string_view* keys, const std::uint8_t* missing, std::size_t n) {
  return group_impl(keys, n, [missing](std::size_t i) { return missing[i] != 0; });
}

template <class Learned, class Probe>
std::vector<std::int64_t> lookup_keys(const Learned* learned, std::size_t k, const Probe* probes, std::size_t n) {
  DistinctKeys<Learned> table;
  std::vector<std::int64_t> position;
  for (std::size_t j = 0; j < k; ++j)
    if (table.insert(learned[j]).second) position.push_back(static_cast<std::int64_t>(j));
  std::vector<std::int64_t> out(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    Learned key;
    if (!as_key(probes[i], key)) continue;
    const std::int64_t id = table.find(key);
    if (id >= 0) out[i] = position[static_cast<std::size_t>(id)];
  }
  return out;
}

#define QL_LOOKUP(L, P) \
  template std::vector<std::int64_t> lookup_keys<L, P>(const L*, std::size_t, const P*, std::size_t);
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

std::vector<std::int64_t> lookup_keys(const std::string_view* learned, std::size_t k, const std::string_view* probes,
                                      const std::uint8_t* probe_missing, std::size_t n) {
  DistinctKeys<std::string_view> table;
  std::vector<std::int64_t> position;
  for (std::size_t j = 0; j < k; ++j)
    if (table.insert(learned[j]).second) position.push_back(static_cast<std::int64_t>(j));
  std::vector<std::int64_t> out(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (probe_missing[i]) continue;
    const std::int64_t id = table.find(probes[i]);
    if (id >= 0) out[i] = position[static_cast<std::size_t>(id)];
  }
  return out;
}

}  // namespace ql::kernels
