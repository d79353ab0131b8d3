// Roughly evenly spaced integers over a closed range: the step is the width
// plus two divided by the wanted count, rounded half to even (as the
// interpreter's round() does), at least 1 when it rounds to 0.
#pragma once

#include <cstdint>

namespace ql::kernels {

// The rounded step for (2 + rmax - rmin) / size, or false when the quotient is
// not finite or the step does not fit comfortably in 64 bits.
bool uniform_integers_step(std::int64_t rmin, std::int64_t rmax, double size, std::int64_t& step);

// The number of values of range(rmin, rmax + 1, step) (step != 0); 0 when the
// range is empty. The values are rmin + i * step; rmax follows them when the
// last differs from it.
std::int64_t uniform_integers_count(std::int64_t rmin, std::int64_t rmax, std::int64_t step);

}  // namespace ql::kernels
