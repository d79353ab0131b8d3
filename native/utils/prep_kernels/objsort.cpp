/*
 * Runs NumPy's object introsort on a vector of borrowed pointers in place, but only its quicksort
 * and insertion-sort part. An explicit stack of bound pairs, with a parallel stack of depth
 * budgets, stands in for recursion. compare throws Failed the moment a rich comparison raises, and
 * one catch turns that into Raised with the Python error still set. When a partition's budget
 * drops below zero, the probe stops with Undecided and leaves the items partly reordered.
 */
#include "utils/prep_kernels/objsort.hpp"

#include <cstddef>
#include <utility>

namespace ql::prep_kernels {

namespace {

// Partitions with more than 16 elements (pr - pl > 15) are split; smaller ones go straight to
// insertion sort.
constexpr std::ptrdiff_t kSmallQuicksort = 15;

struct Failed {};

// NumPy's object comparison: -1 when a < b, 1 when a > b, else 0.
int compare(PyObject* a, PyObject* b) {
  const int lt = PyObject_RichCompareBool(a, b, Py_LT);
  if (lt < 0) throw Failed{};
  if (lt == 1) return -1;
  const int gt = PyObject_RichCompareBool(a, b, Py_GT);
  if (gt < 0) throw Failed{};
  return gt == 1 ? 1 : 0;
}

int msb(std::ptrdiff_t n) {
  int depth = 0;
  while (n >>= 1) ++depth;
  return depth;
}

}  // namespace

SortProbe probe_object_sort(std::vector<PyObject*>& items) {
  const std::ptrdiff_t num = static_cast<std::ptrdiff_t>(items.size());
  if (num == 0) return SortProbe::Sorted;
  PyObject** v = items.data();
  std::ptrdiff_t pl = 0, pr = num - 1;
  std::vector<std::ptrdiff_t> stack;
  std::vector<int> depths;
  // The depth budget is 2·floor(log2 num): 100 items give msb 6, so a budget of 12.
  int cdepth = msb(num) * 2;
  try {
    for (;;) {
      if (cdepth < 0) return SortProbe::Undecided;  // NumPy switches to heapsort here
      while (pr - pl > kSmallQuicksort) {
        std::ptrdiff_t pm = pl + ((pr - pl) >> 1);
        if (compare(v[pm], v[pl]) < 0) std::swap(v[pm], v[pl]);
        if (compare(v[pr], v[pm]) < 0) std::swap(v[pr], v[pm]);
        if (compare(v[pm], v[pl]) < 0) std::swap(v[pm], v[pl]);
        PyObject* vp = v[pm];
        std::ptrdiff_t pi = pl, pj = pr - 1;
        std::swap(v[pm], v[pj]);
        for (;;) {
          do {
            ++pi;
          } while (compare(v[pi], vp) < 0 && pi < pj);
          do {
            --pj;
          } while (compare(vp, v[pj]) < 0 && pi < pj);
          if (pi >= pj) break;
          std::swap(v[pi], v[pj]);
        }
        std::swap(v[pi], v[pr - 1]);
        // Pushes the larger side and keeps splitting the smaller one, so the stack grows only
        // logarithmically.
        if (pi - pl < pr - pi) {
          stack.push_back(pi + 1);
          stack.push_back(pr);
          pr = pi - 1;
        } else {
          stack.push_back(pl);
          stack.push_back(pi - 1);
          pl = pi + 1;
        }
        depths.push_back(--cdepth);
      }
      for (std::ptrdiff_t pi = pl + 1; pi <= pr; ++pi) {
        PyObject* vp = v[pi];
        std::ptrdiff_t pj = pi, pk = pi - 1;
        while (pj > pl && compare(vp, v[pk]) < 0) {
          v[pj] = v[pk];
          --pj;
          --pk;
        }
        v[pj] = vp;
      }
      if (stack.empty()) break;
      pr = stack.back();
      stack.pop_back();
      pl = stack.back();
      stack.pop_back();
      cdepth = depths.back();
      depths.pop_back();
    }
  } catch (Failed&) {
    return SortProbe::Raised;
  }
  return SortProbe::Sorted;
}

}  // namespace ql::prep_kernels
