// The k smallest distinct values of a run, in ascending order, without
// ordering the whole run: values at or above the k-th smallest seen so far
// are passed over with one comparison, and the few candidates left are
// sorted from time to time. Linear in the run for any order of the input.
// Plain C++; the values and their order are the caller's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ql::kernels {

template <class T, class Less>
class SmallestDistinct {
 public:
  SmallestDistinct(std::size_t k, Less less) : k_(k), less_(less) { cand_.reserve(room()); }

  void offer(const T& v) {
    if (k_ == 0 || (full_ && !less_(v, cand_[k_ - 1]))) return;
    cand_.push_back(v);
    if (cand_.size() >= room()) prune();
  }

  // The smallest distinct values offered, ascending, at most k of them.
  const std::vector<T>& result() {
    prune();
    return cand_;
  }

 private:
  std::size_t room() const { return std::max<std::size_t>(4 * k_, 1024); }

  void prune() {
    std::sort(cand_.begin(), cand_.end(), less_);
    const auto same = [this](const T& a, const T& b) { return !less_(a, b) && !less_(b, a); };
    cand_.erase(std::unique(cand_.begin(), cand_.end(), same), cand_.end());
    if (cand_.size() >= k_) {
      cand_.resize(k_);
      full_ = true;
    }
  }

  std::size_t k_;
  Less less_;
  std::vector<T> cand_;
  bool full_ = false;  // cand_[k_ - 1] then bounds what can still enter
};

}  // namespace ql::kernels
