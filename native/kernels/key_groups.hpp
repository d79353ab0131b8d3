// Grouping of a key column and lookup of keys in a learned key list.
//
// Groups are numbered in order of first appearance; `order` lists them in
// ascending key order (the order of a sorted group-by), so per-group results
// are computed in one pass over the rows and only the short per-group arrays
// are reordered. Missing keys belong to no group, and keys that compare equal
// share a group whatever their bit pattern (0.0 and -0.0 are one key).
// Distinct keys are hashed (integers in a narrow range are addressed
// directly) and only they are sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernels/column_view.hpp"
#include "kernels/distinct_keys.hpp"
#include "kernels/row_buffer.hpp"

namespace ql::kernels {

struct KeyGroups {
  RowVector<std::int64_t> codes;        // per row: its group, or -1 for a missing key
  std::vector<std::int64_t> first_row;  // per group: the first row holding its key
  std::vector<std::int64_t> order;      // group numbers in ascending key order
};

KeyGroups group_keys(Column<std::int64_t> keys);
KeyGroups group_keys(Column<std::uint64_t> keys);
KeyGroups group_keys(Column<double> keys);  // NaN is missing
// Text keys hold their code points, each written in UTF-8 on its own (a lone
// surrogate too, which strict UTF-8 refuses): equal bytes are then equal code
// points and byte order is code point order.
KeyGroups group_keys(const TextKey* keys, const std::uint8_t* missing, std::size_t n);

// The groups of the keys as group_keys forms them, without the per-row
// codes, and the number of rows in each group.
KeyGroups count_keys(Column<std::int64_t> keys, std::vector<std::int64_t>& counts);
KeyGroups count_keys(Column<std::uint64_t> keys, std::vector<std::int64_t>& counts);
KeyGroups count_keys(Column<double> keys, std::vector<std::int64_t>& counts);

// Groups rows by an identity (such as an object's address) without ordering
// the groups: `order` stays empty. Rows sharing an identity share a key, so
// the keys need to be read once per identity only.
KeyGroups group_identities(Column<std::uint64_t> identities);

// The grouping of rows by key, from their grouping by identity (`rows`) and
// the grouping of the identities by key (`identities`, one entry per
// identity group).
KeyGroups compose(const KeyGroups& rows, const KeyGroups& identities);

// Writes each row's key rank (the position of its group in `order`) to out,
// `missing` for a missing key: numbers that group and sort as the keys do.
template <class T>
void key_ranks(const KeyGroups& groups, T missing, T* out);

// Writes the position of each probe in the learned keys (distinct, any
// order) to out, -1 when the probe is missing or was never learned, and
// returns the number of such probes. Probes of another number kind match a
// learned key only when they hold exactly the same value.
template <class Learned, class Probe>
std::size_t lookup_keys(const Learned* learned, std::size_t k, Column<Probe> probes, std::int64_t* out);

// The learned key's value and label (8-byte items) for each probe, when
// every probe was learned; false, with the outputs unfinished, as soon as one
// was not.
template <class Learned, class Probe>
bool lookup_gather(const Learned* learned, std::size_t k, Column<Probe> probes, const std::uint64_t* values,
                   const std::uint64_t* labels, std::uint64_t* values_out, std::uint64_t* labels_out);

std::size_t lookup_keys(const TextKey* learned, std::size_t k, const TextKey* probes,
                        const std::uint8_t* probe_missing, std::size_t n, std::int64_t* out);

// out[i] = table[pos[i]] for positions that are all valid.
template <class T>
void gather(const T* table, const std::int64_t* pos, std::size_t n, T* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = table[pos[i]];
}

// out[i] = table[pos[i]] as a double, NaN where pos[i] is -1.
template <class T>
void gather_or_nan(const T* table, const std::int64_t* pos, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i)
    out[i] = pos[i] < 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(table[pos[i]]);
}

}  // namespace ql::kernels
