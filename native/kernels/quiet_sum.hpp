// Whether NumPy's sum of a float64 block raises no floating-point flag, told
// from the entries alone, whatever order the sum takes them in. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels {

// IEEE 754 addition of binary64 raises the invalid flag only when an
// operand is a signalling NaN or when infinities of opposite signs meet;
// quiet NaNs pass through it silently, and an exact result (every subnormal
// sum is exact) raises no underflow. With no infinity among the entries, an
// infinity can only come from an overflow, and none happens while every
// magnitude is below 2^959: fewer than 2^60 entries fit in memory, so every
// partial sum, in any order and with its rounding, stays below 2^1020.
//
// An entry passes when it is a quiet NaN or finite below that bound: its
// bits without the sign below kLargeBits, or at kQuietNanBits and above.
// Neither bound has a bit in the lower half of the entry, so the upper half
// (`high`) decides, in 32-bit lanes, which every vector unit compares.
constexpr std::uint64_t kLargeBits = std::uint64_t{1023 + 959} << 52;
constexpr std::uint64_t kQuietNanBits = 0x7ff8000000000000u;

inline bool sums_quietly(std::uint32_t high) {
  constexpr std::uint32_t large = static_cast<std::uint32_t>(kLargeBits >> 32);
  constexpr std::uint32_t quiet = static_cast<std::uint32_t>(kQuietNanBits >> 32);
  return (high & 0x7fffffffu) - large >= quiet - large;
}

// Whether every entry of the rows x cols block of native float64 at `data`
// passes (sums_quietly); the strides are in bytes, of any sign and any
// alignment.
bool all_sum_quietly(const char* data, std::size_t rows, std::size_t cols, std::ptrdiff_t row_stride,
                     std::ptrdiff_t col_stride);

}  // namespace ql::kernels
