// The mask of an integer column against a few values: an entry matches when
// its bytes equal those of one of the values in the column's own type, so
// that the entries are compared as they are stored, in either byte order
// (the caller hands the values over in the column's order). The column is
// read a fixed block at a time, gathered into a buffer of the block's size
// (any stride and alignment), and each entry is compared with every value,
// with no branch on its own, so that the compiler takes many at a time.
// Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels {

// At most this many values: more are left to the key tables.
constexpr std::size_t kFewValues = 4;

// out[i]: whether the `width` bytes (1, 2, 4 or 8) at data + i * stride,
// read as an unsigned integer, equal one of values[0 .. k) (their low
// `width` bytes), 1 <= k <= kFewValues. The loops run in the vectors
// FloatMarks::vector_bytes() names (kernels/float_mask.hpp), the one switch
// for the loop width of the kernels: AVX2's where it names 32 or more.
void few_values_mask(std::size_t width, const char* data, std::ptrdiff_t stride, std::size_t n,
                     const std::uint64_t* values, std::size_t k, std::uint8_t* out);

}  // namespace ql::kernels
