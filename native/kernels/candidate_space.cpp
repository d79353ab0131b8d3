#include "kernels/candidate_space.hpp"

#include <algorithm>
#include <iterator>

namespace ql::kernels {

namespace {

bool mul(u128 a, u128 b, u128& out) { return !__builtin_mul_overflow(a, b, &out); }

}  // namespace

bool CandidateSpace::build(const std::vector<std::vector<std::int32_t>>& dims) {
  n_ = dims.size();
  size_ = 0;
  overflow_ = false;
  pieces_.clear();
  paths_.clear();
  leaves_.clear();
  if (n_ == 0 || dims[0].empty()) return true;
  std::vector<std::int32_t> root = dims[0];
  std::sort(root.begin(), root.end());
  pieces_.push_back(std::move(root));
  std::vector<std::size_t> path{0};
  std::vector<std::int64_t> seq{static_cast<std::int64_t>(pieces_[0].size())};
  // Shared down the recursion: a pattern costs about the ids it copies and
  // cuts, and some thousands of them pass between two looks at the clock.
  StopPoll poll(std::size_t{1} << 14);
  expand(dims, 1, path, seq, static_cast<u128>(pieces_[0].size()), poll);
  if (overflow_) return false;
  // Leaves were appended depth first, so their ranges follow one another.
  u128 total = 0;
  for (Leaf& leaf : leaves_) {
    leaf.left = total;
    if (__builtin_add_overflow(total, leaf.size, &total)) return false;
  }
  size_ = total;
  return true;
}

void CandidateSpace::expand(const std::vector<std::vector<std::int32_t>>& dims, std::size_t k,
                            std::vector<std::size_t>& path, std::vector<std::int64_t>& seq, u128 current,
                            StopPoll& poll) {
  if (overflow_) return;
  if (k == n_) {
    leaves_.push_back(Leaf{0, current, paths_.size()});
    paths_.insert(paths_.end(), path.begin(), path.end());
    return;
  }
  std::vector<std::int32_t> base = dims[k];
  std::sort(base.begin(), base.end());
  base.erase(std::unique(base.begin(), base.end()), base.end());
  if (base.empty()) return;
  const std::size_t patterns = std::size_t{1} << k;
  std::vector<std::int32_t> piece, scratch;
  std::vector<std::int64_t> child_seq(k + 1);
  // 2^k patterns at each node of depth k: the work grows exponentially with
  // the positions, and each pattern copies and cuts a piece.
  for (std::size_t combi = 0; combi < patterns; ++combi) {
    poll(base.size() + 1);
    piece = base;
    bool alive = true;
    for (std::size_t j = 0; j < k && alive; ++j) {
      const int flag = membership_flag(combi, k, j);
      child_seq[j] = seq[j] - flag;
      if (child_seq[j] <= 0) alive = false;
      const std::vector<std::int32_t>& s = pieces_[path[j]];
      scratch.clear();
      if (flag)
        std::set_intersection(piece.begin(), piece.end(), s.begin(), s.end(), std::back_inserter(scratch));
      else
        std::set_difference(piece.begin(), piece.end(), s.begin(), s.end(), std::back_inserter(scratch));
      piece.swap(scratch);
      if (piece.empty()) alive = false;
    }
    if (!alive) continue;
    child_seq[k] = static_cast<std::int64_t>(piece.size());
    u128 size = 1;
    for (std::size_t j = 0; j <= k; ++j) {
      if (!mul(size, static_cast<u128>(child_seq[j]), size)) {
        overflow_ = true;
        return;
      }
    }
    pieces_.push_back(piece);
    path.push_back(pieces_.size() - 1);
    expand(dims, k + 1, path, child_seq, size, poll);
    path.pop_back();
    if (overflow_) return;
  }
}

CandidateSpace::Pick CandidateSpace::candidate(u128 index, std::vector<std::int32_t>& out) const {
  out.assign(n_, 0);
  if (index >= size_) return Pick::no_leaf;
  // The last leaf whose range starts at or before the index.
  auto it = std::upper_bound(leaves_.begin(), leaves_.end(), index,
                             [](u128 value, const Leaf& leaf) { return value < leaf.left; });
  if (it == leaves_.begin()) return Pick::no_leaf;
  const Leaf& leaf = *std::prev(it);
  u128 offset = index - leaf.left;
  std::vector<std::int32_t> picked;  // ascending ranks taken by later positions
  picked.reserve(n_);
  for (std::size_t step = 0; step < n_; ++step) {
    const std::size_t j = n_ - 1 - step;
    const std::vector<std::int32_t>& s = pieces_[paths_[leaf.path + j]];
    // The ids of S_j not taken yet, in ascending order, counted without
    // forming them: each taken id removes its (possibly repeated) run.
    std::size_t available = s.size();
    for (std::int32_t p : picked) {
      auto range = std::equal_range(s.begin(), s.end(), p);
      available -= static_cast<std::size_t>(range.second - range.first);
    }
    if (available == 0) return Pick::empty_choice;
    const u128 digit = offset % available;
    std::size_t at = static_cast<std::size_t>(digit);
    for (std::int32_t p : picked) {
      auto range = std::equal_range(s.begin(), s.end(), p);
      const std::size_t lo = static_cast<std::size_t>(range.first - s.begin());
      if (lo > at) break;
      at += static_cast<std::size_t>(range.second - range.first);
    }
    out[j] = s[at];
    picked.insert(std::upper_bound(picked.begin(), picked.end(), s[at]), s[at]);
    offset = (offset - digit) / available;
  }
  return Pick::ok;
}

}  // namespace ql::kernels
