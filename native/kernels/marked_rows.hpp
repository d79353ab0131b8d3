// The positions of the entries of a float column that its marks match (or
// that they do not): NumPy's flatnonzero of FloatMarks::mask's verdicts, or
// of their negation, with no mask of the column made. The verdicts are
// written a stretch at a time into a buffer that stays in the cache and read
// there at once. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/float_mask.hpp"
#include "kernels/true_rows.hpp"

namespace ql::kernels {

// The rows of the n entries at data + k * stride (as FloatMarks::mask reads
// them) that `marks` matches, or does not match when `unmatched`, ascending,
// into `out`. Returns what mask returns: whether a float32 entry is a
// signalling NaN, found at the stretch that holds one (`out` then of no use).
bool marked_rows(const FloatMarks& marks, const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped,
                 bool unmatched, RowPositions& out);

}  // namespace ql::kernels
