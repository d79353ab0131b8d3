// A column of numbers read in place at a fixed byte stride, so a column of a
// two-dimensional array (or any view NumPy describes by a stride) needs no copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
// `swapped` (a NumPy array of non-native byte order). Two, four, eight and
// sixteen bytes are reversed by the instruction that reverses a word: the
// compiler does not find it in every loop that reverses a byte array.
template <class T>
T load(const void* p, bool swapped = false) {
  T v;
  if (!swapped) {
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if constexpr (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8) {
    using Word = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (sizeof(T) == 2)
      w = __builtin_bswap16(w);
    else if constexpr (sizeof(T) == 4)
      w = __builtin_bswap32(w);
    else
      w = __builtin_bswap64(w);
    std::memcpy(&v, &w, sizeof v);
  } else if constexpr (sizeof(T) == 16) {
    std::uint64_t w[2];
    std::memcpy(w, p, sizeof w);
    const std::uint64_t reversed[2] = {__builtin_bswap64(w[1]), __builtin_bswap64(w[0])};
    std::memcpy(&v, reversed, sizeof v);
  } else {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    std::reverse(b, b + sizeof(T));
    std::memcpy(&v, b, sizeof(T));
  }
  return v;
}

}  // namespace ql::kernels
