// NumPy's default sort of an object array (its generic introsort, comparing
// with `<` and then `>` as its object comparison does), followed only as far
// as its first failing comparison. NumPy reports that comparison's error after
// finishing the sort; this finds the same error without the rest of the work.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace ql::prep_kernels {

enum class SortProbe {
  Raised,     // a comparison raised: its exception is set
  Sorted,     // the whole sort ran without an error
  Undecided,  // the sort left the road followed here (its depth limit)
};

// Sorts `items` in place (borrowed pointers) as NumPy would.
SortProbe probe_object_sort(std::vector<PyObject*>& items);

}  // namespace ql::prep_kernels
