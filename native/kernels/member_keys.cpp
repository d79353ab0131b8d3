#include "kernels/member_keys.hpp"

namespace ql::kernels {

namespace {

template <class A, class B>
bool same_code_points(const A* a, const B* b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (static_cast<std::uint32_t>(a[k]) != static_cast<std::uint32_t>(b[k])) return false;
  return true;
}

template <class A>
bool same_code_points(const A* a, const CodePoints& b) {
  switch (b.width) {
    case 1: return same_code_points(a, static_cast<const std::uint8_t*>(b.data), b.size);
    case 2: return same_code_points(a, static_cast<const std::uint16_t*>(b.data), b.size);
    default: return same_code_points(a, static_cast<const std::uint32_t*>(b.data), b.size);
  }
}

}  // namespace

bool CodePoints::same_points(const CodePoints& other) const {
  if (size == 0) return true;
  if (width == other.width) return std::memcmp(data, other.data, size * width) == 0;
  switch (width) {
    case 1: return same_code_points(static_cast<const std::uint8_t*>(data), other);
    case 2: return same_code_points(static_cast<const std::uint16_t*>(data), other);
    default: return same_code_points(static_cast<const std::uint32_t*>(data), other);
  }
}

void TextMembers::mask_ucs4(const char* data, std::ptrdiff_t stride, std::size_t n, std::size_t width,
                            std::uint8_t* out) const {
  // Each entry is copied out first: a view's entries need not be aligned.
  std::vector<char32_t> entry(width + 1);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(entry.data(), data + static_cast<std::ptrdiff_t>(i) * stride, width * sizeof(char32_t));
    std::size_t len = width;
    while (len > 0 && entry[len - 1] == 0) --len;
    out[i] = contains(entry.data(), len);
  }
}

}  // namespace ql::kernels
