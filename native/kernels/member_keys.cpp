#include "kernels/member_keys.hpp"

namespace ql::kernels {

namespace {

// f(units): a text's code units, typed as its width says.
template <class F>
auto with_units(const CodePoints& t, F f) {
  switch (t.width) {
    case 1: return f(static_cast<const std::uint8_t*>(t.data));
    case 2: return f(static_cast<const std::uint16_t*>(t.data));
    default: return f(static_cast<const std::uint32_t*>(t.data));
  }
}

char32_t byte_swapped(char32_t unit) {
  const std::uint32_t u = unit;
  return static_cast<char32_t>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
}

}  // namespace

bool CodePoints::same_points(const CodePoints& other) const {
  if (size == 0) return true;
  if (width == other.width) return std::memcmp(data, other.data, size * width) == 0;
  return with_units(*this, [&](const auto* a) {
    return with_units(other, [&](const auto* b) {
      for (std::size_t k = 0; k < size; ++k)
        if (static_cast<std::uint32_t>(a[k]) != static_cast<std::uint32_t>(b[k])) return false;
      return true;
    });
  });
}

TextMembers::TextMembers(const CodePoints* texts, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += texts[i].size;
  points_.resize(total);
  // Each text hashed once, before it goes in: a large table would ask for a
  // key twice, its slot ahead and then the key itself.
  std::vector<CodePoints> keys(n);
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const CodePoints& t = texts[i];
    char32_t* to = points_.data() + at;
    with_units(t, [&](const auto* units) { std::copy(units, units + t.size, to); });
    at += t.size;
    keys[i] = CodePoints{to, t.size, sizeof(char32_t), hash_.code_points(to, t.size)};
  }
  keys_.add_each(n, [&](std::size_t i) { return keys[i]; });
}

void TextMembers::mask_ucs4(const char* data, std::ptrdiff_t stride, std::size_t n, std::size_t width, bool swapped,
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
      if (swapped)
        for (std::size_t k = 0; k < width; ++k) entry[k] = byte_swapped(entry[k]);
      std::size_t size = width;
      while (size > 0 && entry[size - 1] == 0) --size;
      keys[b] = CodePoints{entry, size, sizeof(char32_t), hash_.code_points(entry, size)};
    }
    keys_.find_each(len, [&](std::size_t b) { return keys[b]; }, out + start);
  }
}

}  // namespace ql::kernels
