// A column of numbers read in place at a fixed byte stride, so a column of a
// two-dimensional array (or any view NumPy describes by a stride) needs no copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ql::kernels {

template <class T>
struct Column {
  const char* base = nullptr;
  std::ptrdiff_t stride = sizeof(T);  // in bytes, may be negative
  std::size_t size = 0;

  Column() = default;
  Column(const T* data, std::size_t n) : base(reinterpret_cast<const char*>(data)), size(n) {}
  Column(const void* data, std::ptrdiff_t step, std::size_t n)
      : base(static_cast<const char*>(data)), stride(step), size(n) {}

  T operator[](std::size_t i) const {
    T value;  // memcpy: a strided view need not be aligned
    std::memcpy(&value, base + static_cast<std::ptrdiff_t>(i) * stride, sizeof value);
    return value;
  }
};

// Copies `n` elements of `itemsize` bytes lying `stride` bytes apart (any
// sign) to the contiguous `out`.
inline void copy_strided(const char* base, std::ptrdiff_t stride, std::size_t n, std::size_t itemsize, char* out) {
  if (stride == static_cast<std::ptrdiff_t>(itemsize)) {
    if (n) std::memcpy(out, base, n * itemsize);
    return;
  }
  for (std::size_t i = 0; i < n; ++i, base += stride, out += itemsize) std::memcpy(out, base, itemsize);
}

// Whether the entries that start at `p`, `stride` bytes apart, all lie at
// addresses T's alignment divides, so that they may be read as T in place.
template <class T>
bool aligned_for(const void* p, std::ptrdiff_t stride) {
  return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0 && stride % static_cast<std::ptrdiff_t>(alignof(T)) == 0;
}

// The value stored at `p` (any alignment: NumPy may hand over a buffer at an
// address the type does not divide, where a cast pointer is undefined; on
// aligned data this is the plain load), its bytes in the other order when
// `swapped` (a NumPy array of non-native byte order).
template <class T>
T load(const void* p, bool swapped = false) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, p, sizeof(T));
  if (swapped) std::reverse(b, b + sizeof(T));
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

}  // namespace ql::kernels
