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
  // A block of entries is copied out (a view's entries need not be aligned)
  // and keyed, then looked up together, their slots asked for ahead.
  constexpr std::size_t kBlock = 64;
  std::vector<char32_t> block(kBlock * width + 1);
  CodePoints keys[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t len = std::min(kBlock, n - start);
    for (std::size_t b = 0; b < len; ++b) {
      char32_t* entry = block.data() + b * width;
      std::memcpy(entry, data + static_cast<std::ptrdiff_t>(start + b) * stride, width * sizeof(char32_t));
      std::size_t size = width;
      while (size > 0 && entry[size - 1] == 0) --size;
      keys[b] = CodePoints{entry, size, sizeof(char32_t), hash_.code_points(entry, size)};
    }
    keys_.find_each(len, [&](std::size_t b) { return keys[b]; }, out + start);
  }
}

}  // namespace ql::kernels
