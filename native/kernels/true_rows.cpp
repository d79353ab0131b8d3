#include "kernels/true_rows.hpp"

#include <algorithm>
#include <cstring>

namespace ql::kernels {

namespace {

// Rows a stretch of a strided mask is copied to contiguous bytes by.
constexpr std::size_t kStretch = 4096;

void scan(const std::uint8_t* data, int dim, int ndim, const std::ptrdiff_t* shape, const std::ptrdiff_t* strides,
          std::ptrdiff_t row, RowPositions& out) {
  for (std::ptrdiff_t i = 0; i < shape[dim]; ++i) {
    const std::uint8_t* p = data + i * strides[dim];
    const std::ptrdiff_t r = dim == 0 ? i : row;
    if (dim + 1 == ndim) {
      if (*p) out.push(r);
    } else {
      scan(p, dim + 1, ndim, shape, strides, r, out);
    }
  }
}

std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);  // byte j of the stretch at bits 8j .. 8j + 7
#endif
  return w;
}

// Bit j set when byte j of the word is not zero: the low seven bits of a
// byte carry into its high bit unless they are all zero.
unsigned byte_flags(std::uint64_t w) {
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  const std::uint64_t high = (((w & kLow) + kLow) | w) & kHigh;
  // Each byte's 0 or 1 multiplied into bit 56 + j of the top byte.
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

}  // namespace

void RowPositions::add_flags(std::uint64_t flags, std::ptrdiff_t first) {
  if (flags == 0) return;
  if (blocks_.empty() || used_.back() + 64 > kBlock) {
    // Left uninitialised: every entry is written before it is read.
    blocks_.emplace_back(new std::ptrdiff_t[kBlock]);
    used_.push_back(0);
  }
  std::ptrdiff_t* out = blocks_.back().get() + used_.back();
  std::size_t k = 0;
  for (; flags != 0; flags &= flags - 1) out[k++] = first + __builtin_ctzll(flags);
  used_.back() += k;
  count_ += k;
}

void RowPositions::add(const std::uint8_t* bytes, std::size_t len, std::ptrdiff_t first, bool false_ones) {
  std::size_t at = 0;
  for (; at + 64 <= len; at += 64) {
    std::uint64_t words[8], any = 0;
    for (int w = 0; w < 8; ++w) {
      words[w] = word_at(bytes + at + 8 * w);
      any |= words[w];
    }
    if (any == 0 && !false_ones) continue;
    std::uint64_t flags = 0;
    for (int w = 0; w < 8; ++w) flags |= static_cast<std::uint64_t>(byte_flags(words[w])) << (8 * w);
    add_flags(false_ones ? ~flags : flags, first + static_cast<std::ptrdiff_t>(at));
  }
  if (at == len) return;
  // The last bytes, fewer than 64, as a whole stretch padded with zeros
  // whose flags are dropped.
  std::uint8_t tail[64] = {};
  const std::size_t rest = len - at;
  std::memcpy(tail, bytes + at, rest);
  std::uint64_t flags = 0;
  for (int w = 0; w < 8; ++w) flags |= static_cast<std::uint64_t>(byte_flags(word_at(tail + 8 * w))) << (8 * w);
  if (false_ones) flags = ~flags;
  add_flags(flags & ((std::uint64_t{1} << rest) - 1), first + static_cast<std::ptrdiff_t>(at));
}

RowPositions true_rows(const std::uint8_t* data, int ndim, const std::ptrdiff_t* shape,
                       const std::ptrdiff_t* strides) {
  if (ndim == 1) {
    const std::ptrdiff_t n = shape[0], stride = strides[0];
    RowPositions rows;
    if (stride == 1) {
      rows.add(data, static_cast<std::size_t>(n), 0);
      return rows;
    }
    std::uint8_t bytes[kStretch];
    for (std::ptrdiff_t start = 0; start < n; start += static_cast<std::ptrdiff_t>(kStretch)) {
      const auto len = static_cast<std::size_t>(std::min<std::ptrdiff_t>(kStretch, n - start));
      for (std::size_t k = 0; k < len; ++k) bytes[k] = data[(start + static_cast<std::ptrdiff_t>(k)) * stride];
      rows.add(bytes, len, start);
    }
    return rows;
  }
  RowPositions out;
  scan(data, 0, ndim, shape, strides, 0, out);
  return out;
}

}  // namespace ql::kernels
