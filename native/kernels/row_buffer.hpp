// Storage for per-row arrays (a group number or a value per row). Large ones
// are asked for on huge pages where the system offers them, as NumPy does
// for its own arrays: a fresh buffer of 10^7 rows then costs a few dozen page
// faults instead of tens of thousands, which is most of its price. Elements
// start uninitialised, since every per-row array is written in full right
// after it is made.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ql::kernels {

template <class T>
struct RowAllocator {
  using value_type = T;

  RowAllocator() = default;
  template <class U>
  RowAllocator(const RowAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= 2 * kHuge) {
      const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
      p = std::aligned_alloc(kHuge, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the buffer still works
#endif
    } else {
      p = std::malloc(bytes > 0 ? bytes : 1);
    }
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const RowAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const RowAllocator<U>&) const noexcept {
    return false;
  }
};

template <class T>
using RowVector = std::vector<T, RowAllocator<T>>;

}  // namespace ql::kernels
