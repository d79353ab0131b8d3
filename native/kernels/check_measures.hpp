// Plain loops behind the FCplus checks: distinct-value counts, the population
// statistics scan, marker membership and first-appearance grouping over NumPy
// buffers. No Python here: the interop layer describes a buffer with a
// StridedView and falls back to the interpreter where a loop answers
// `Unsupported`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernels/exact_number.hpp"
#include "kernels/strided_view.hpp"

namespace ql::kernels::check_measures {

// The views below are of NumPy buffers in native byte order, of the kinds
// 'b', 'i', 'u', 'f', 'M' and 'm' (datetime64/timedelta64: 8 bytes, NaT is
// the smallest int64).

// Whether the loops below read this kind/itemsize at all.
bool readable(char kind, int itemsize);

// An element as NumPy's scalar arithmetic with Python numbers sees it (a
// kernels::Num): bools and unsigned ints up to 32 bits are integers; uint64
// meets Python ints in float64, so it is a double here.
Num load(const StridedView& v, std::size_t i, std::size_t j = 0);

// Distinct values as NumPy's unique counts them: every NaN (NaT) is one value
// together, -0.0 equals 0.0. With skip_nulls, NaN/NaT are not counted at all.
// -1 when the view's dtype is not readable.
long long count_distinct(const StridedView& v, bool skip_nulls);

// The statistics test of one unit factor: a value x fails when
// abs(f*x - mean) > band, else f*x > max, else f*x < min.
struct StatArgs {
  Num factor, mean, band, min, max;
};

enum class Scan { Pass, Fail, Unsupported };

// One value, exactly as the interpreter would compute it on NumPy scalars or
// Python numbers. `python_ints` marks Python integers (exact, unbounded), whose
// comparisons with floats are exact: they must stay inside kExactIntLimit;
// NumPy integers must not overflow int64. Outside those bounds: Unsupported.
Scan stat_value(const Num& x, const StatArgs& s, bool python_ints);

// Scans every value of the view in row-major order, stopping at the first failure.
Scan scan_statistics(const StridedView& v, const StatArgs& s);

// keep[i] = the i-th value of the column equals none of the numeric markers
// (NumPy's scalar equality with Python numbers) and, with drop_nan, is not
// NaN/NaT. Markers that are not numbers never equal a number. Rows times
// markers: the loop polls for signals, so it reads a copy of the column.
void keep_mask(const OwnedColumn& column, const std::vector<Num>& markers, bool drop_nan,
               std::vector<std::uint8_t>& keep);

// Groups the kept values of a one-dimensional view by equality, in order of
// first appearance: (first index, count) per group. Every NaN is a group of its
// own, as NaN scalars are distinct keys of a dict.
std::vector<std::pair<std::size_t, std::size_t>> group_first_appearance(const StridedView& v,
                                                                        const std::vector<std::uint8_t>* keep);

}  // namespace ql::kernels::check_measures
