#include "kernels/column_gather.hpp"

#include <algorithm>
#include <cstring>

namespace ql::kernels {

namespace {

template <std::size_t Size>
void copy_band(const GatherSource* sources, std::size_t n_sources, std::size_t r0, std::size_t r1, char* out,
               std::int64_t out_row_stride, std::size_t itemsize) {
  std::size_t offset = 0;
  for (std::size_t s = 0; s < n_sources; ++s) {
    const GatherSource& src = sources[s];
    for (std::size_t c = 0; c < src.cols; ++c) {
      const char* from = src.data + static_cast<std::int64_t>(c) * src.col_stride;
      char* to = out + static_cast<std::int64_t>((offset + c) * itemsize);
      for (std::size_t r = r0; r < r1; ++r) {
        const auto ri = static_cast<std::int64_t>(r);
        if constexpr (Size == 0) {
          std::memcpy(to + ri * out_row_stride, from + ri * src.row_stride, itemsize);
        } else {
          std::memcpy(to + ri * out_row_stride, from + ri * src.row_stride, Size);
        }
      }
    }
    offset += src.cols;
  }
}

}  // namespace

void gather_columns(const GatherSource* sources, std::size_t n_sources, std::size_t rows, std::size_t itemsize,
                    char* out, std::int64_t out_row_stride) {
  std::size_t width = 0;
  for (std::size_t s = 0; s < n_sources; ++s) width += sources[s].cols;
  if (rows == 0 || width == 0 || itemsize == 0) return;
  // Two cache lines of a contiguous column per band: the band's output lines
  // are written by one column after another while they are still in the
  // nearest cache, and each source line is read whole. A band sized to the
  // second-level cache let the lines of a long band fall out of the first
  // between columns, a fifth slower.
  const std::size_t band = std::max<std::size_t>(1, 128 / itemsize);
  for (std::size_t r0 = 0; r0 < rows; r0 += band) {
    const std::size_t r1 = std::min(rows, r0 + band);
    switch (itemsize) {
      case 1: copy_band<1>(sources, n_sources, r0, r1, out, out_row_stride, itemsize); break;
      case 2: copy_band<2>(sources, n_sources, r0, r1, out, out_row_stride, itemsize); break;
      case 4: copy_band<4>(sources, n_sources, r0, r1, out, out_row_stride, itemsize); break;
      case 8: copy_band<8>(sources, n_sources, r0, r1, out, out_row_stride, itemsize); break;
      default: copy_band<0>(sources, n_sources, r0, r1, out, out_row_stride, itemsize); break;
    }
  }
}

}  // namespace ql::kernels
