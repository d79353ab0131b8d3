// Grouping a column of texts that nearly all share one shape: the same length
// and the same non-digit characters at the same places, digits elsewhere
// (dates, times, codes). Among such texts, text order is the order of their
// digits read as one number, so they are grouped by sorting those numbers;
// the few other texts go the general way and the two orders are merged.
#pragma once

#include <Python.h>

#include <vector>

#include "kernels/distinct_values.hpp"

namespace ql::prep_kernels {

namespace distinct = ql::kernels::distinct;

// What group_texts gives for the same items, or false (nothing decided) when
// the items are few, of no common shape, or not all texts (and nulls where
// `allow_nulls`).
bool group_fixed_shape_texts(const std::vector<PyObject*>& items, bool want_inverse, bool allow_nulls,
                             distinct::Groups& out, std::vector<PyObject*>* sorted_reps);

}  // namespace ql::prep_kernels
