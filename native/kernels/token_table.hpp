// A hash table from tokens (code-point sequences, given in any code-unit
// width) to 64-bit values, looked up without copying the token: the vocabulary
// of a word-embedding model, or the counts of a corpus's tokens. Slots are
// found through the process's seeded hash, so crafted tokens cannot crowd one
// slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/seeded_hash.hpp"

namespace ql::kernels {

class TokenTable {
 public:
  // The value of a token, inserted as `fresh` when the token is new.
  template <class U>
  std::int64_t& slot(const U* p, std::size_t n, std::int64_t fresh) {
    if ((count_ + 1) * 2 > entries_.size()) grow();
    const std::uint64_t h = hash(p, n);
    std::size_t i = static_cast<std::size_t>(h) & (entries_.size() - 1);
    while (entries_[i].used) {
      if (matches(entries_[i], h, p, n)) return entries_[i].value;
      i = (i + 1) & (entries_.size() - 1);
    }
    Entry& e = entries_[i];
    e = Entry{h, chars_.size(), n, fresh, true};
    for (std::size_t k = 0; k < n; ++k) chars_.push_back(static_cast<char32_t>(p[k]));
    ++count_;
    return e.value;
  }

  // The value of a token, or null when it is not in the table.
  template <class U>
  const std::int64_t* find(const U* p, std::size_t n) const {
    if (count_ == 0) return nullptr;
    const std::uint64_t h = hash(p, n);
    std::size_t i = static_cast<std::size_t>(h) & (entries_.size() - 1);
    while (entries_[i].used) {
      if (matches(entries_[i], h, p, n)) return &entries_[i].value;
      i = (i + 1) & (entries_.size() - 1);
    }
    return nullptr;
  }

  std::size_t size() const { return count_; }

  // The longest run of occupied slots (see DistinctKeys::longest_run).
  std::size_t longest_run() const {
    return kernels::longest_run(entries_.size(), [&](std::size_t at) { return entries_[at].used; });
  }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    std::size_t offset = 0, length = 0;
    std::int64_t value = 0;
    bool used = false;
  };

  template <class U>
  std::uint64_t hash(const U* p, std::size_t n) const {
    return hash_.code_points(p, n);
  }

  template <class U>
  bool matches(const Entry& e, std::uint64_t h, const U* p, std::size_t n) const {
    if (e.hash != h || e.length != n) return false;
    const char32_t* q = chars_.data() + e.offset;
    for (std::size_t k = 0; k < n; ++k)
      if (q[k] != static_cast<char32_t>(p[k])) return false;
    return true;
  }

  void grow() {
    std::vector<Entry> old;
    old.swap(entries_);
    entries_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    for (const Entry& e : old) {
      if (!e.used) continue;
      std::size_t i = static_cast<std::size_t>(e.hash) & (entries_.size() - 1);
      while (entries_[i].used) i = (i + 1) & (entries_.size() - 1);
      entries_[i] = e;
    }
  }

  SeededHash hash_;
  std::vector<char32_t> chars_;
  std::vector<Entry> entries_;
  std::size_t count_ = 0;
};

}  // namespace ql::kernels
