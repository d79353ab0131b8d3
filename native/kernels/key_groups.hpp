// Grouping of a key column and lookup of keys in a learned, sorted key list.
//
// Groups are numbered in ascending key order (the order a sorted group-by
// gives), missing keys belong to no group, and keys that compare equal share
// a group whatever their bit pattern (0.0 and -0.0 are one key). Distinct keys
// are hashed and only they are sorted: far fewer than the rows in the columns
// these features are built on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ql::kernels {

struct KeyGroups {
  std::vector<std::int64_t> codes;      // per row: its group, or -1 for a missing key
  std::vector<std::int64_t> first_row;  // per group, ascending key order: the first row holding the key
};

KeyGroups group_keys(const std::int64_t* keys, std::size_t n);
KeyGroups group_keys(const std::uint64_t* keys, std::size_t n);
KeyGroups group_keys(const double* keys, std::size_t n);  // NaN is missing
// Texts compare by their UTF-8 bytes, which orders them by code point.
KeyGroups group_keys(const std::string_view* keys, const std::uint8_t* missing, std::size_t n);

// Position of each probe in the learned keys (distinct, any order), -1 when
// the probe is missing or was never learned. Probes of another number kind
// match a learned key only when they hold exactly the same value.
template <class Learned, class Probe>
std::vector<std::int64_t> lookup_keys(const Learned* learned, std::size_t k, const Probe* probes, std::size_t n);

std::vector<std::int64_t> lookup_keys(const std::string_view* learned, std::size_t k, const std::string_view* probes,
                                      const std::uint8_t* probe_missing, std::size_t n);

}  // namespace ql::kernels
