// The space of ordered tuples of pairwise distinct ids, one id per position
// drawn from that position's id list, counted exactly and read at any flat
// index without listing the tuples.
//
// Ids are ranks (0, 1, ...), so that the order of ranks is the order of the
// ids they stand for. Each position's ids are split into pieces by whether
// they lie inside or outside the pieces chosen for the earlier positions; on
// one path of pieces the number of distinct tuples is a product of sizes, and
// the paths, taken depth first with their membership patterns in ascending
// order, tile the flat indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/interrupt.hpp"

namespace ql::kernels {

__extension__ typedef unsigned __int128 u128;

class CandidateSpace {
 public:
  // Position 0 keeps its list as given (sorted, repeats kept); later
  // positions count each id once. Returns false when a count does not fit in
  // 128 bits; the space is then unusable.
  bool build(const std::vector<std::vector<std::int32_t>>& dims);

  u128 size() const { return size_; }
  std::size_t positions() const { return n_; }

  // What reading a flat index gave.
  enum class Pick {
    ok,            // `out` holds the ranks
    no_leaf,       // the index lies in no leaf
    empty_choice,  // a position had no id left to take (repeated ids at position 0)
  };

  // Sets `out` to the ranks of the tuple at `index` (< size()), one per
  // position in position order; it is sized here, from the space itself.
  Pick candidate(u128 index, std::vector<std::int32_t>& out) const;

 private:
  struct Leaf {
    u128 left;
    u128 size;
    std::size_t path;  // offset into paths_: n_ piece numbers
  };

  void expand(const std::vector<std::vector<std::int32_t>>& dims, std::size_t k, std::vector<std::size_t>& path,
              std::vector<std::int64_t>& seq, u128 current, StopPoll& poll);

  std::size_t n_ = 0;
  u128 size_ = 0;
  bool overflow_ = false;
  std::vector<std::vector<std::int32_t>> pieces_;
  std::vector<std::size_t> paths_;
  std::vector<Leaf> leaves_;
};

// The membership flag of earlier position j in pattern `combi` at position k:
// position 0 is bit 1 and position 1 bit 0 (bit 0 alone at position 1),
// every later position j its own bit j.
inline int membership_flag(std::size_t combi, std::size_t k, std::size_t j) {
  if (k == 1) return static_cast<int>(combi & 1u);
  if (j == 0) return static_cast<int>((combi >> 1) & 1u);
  if (j == 1) return static_cast<int>(combi & 1u);
  return static_cast<int>((combi >> j) & 1u);
}

}  // namespace ql::kernels
