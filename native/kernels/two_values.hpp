// Whether a run of fixed-width entries holds at least two distinct values,
// as NumPy's unique tells values apart, stopping at the first entry that
// differs from the first one. Entries are `width` bytes, `stride` bytes
// apart (any sign); nothing is read when n < 2.
#pragma once

#include <cstddef>

namespace ql::kernels {

// Integers and fixed-width texts: two values are equal when their bytes are.
bool two_values_bytewise(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, std::size_t width);

// Booleans: a byte that is not zero is true.
bool two_values_boolean(const unsigned char* base, std::ptrdiff_t stride, std::size_t n);

// float (width 4) or double (width 8), `swapped` when stored in the other
// byte order: every NaN is one value, and -0.0 equals 0.0.
bool two_values_floating(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, std::size_t width,
                         bool swapped);

}  // namespace ql::kernels
