// Side-by-side joining of two-dimensional blocks of one element type into a
// row-major matrix, the job of a concatenation along the column axis. The
// output is written a narrow band of rows at a time, so each band stays in
// the nearest cache while every source adds its columns to it; a
// column-by-column copy would touch every row of the output once per column.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels {

// One source block: `cols` columns of `rows` elements, strides in bytes.
struct GatherSource {
  const char* data;
  std::int64_t row_stride;
  std::int64_t col_stride;
  std::size_t cols;
};

// Copies the sources, left to right, into `out` (rows x sum of cols, rows
// `out_row_stride` bytes apart, elements contiguous). Elements are copied as
// bytes of `itemsize`, so any plain element type is carried exactly.
void gather_columns(const GatherSource* sources, std::size_t n_sources, std::size_t rows, std::size_t itemsize,
                    char* out, std::int64_t out_row_stride);

}  // namespace ql::kernels
