// Plain C++ part of the all-missing test: numbers compared the way NumPy's
// membership test compares them once both sides are NumPy numbers (floats
// and integers meet as float64, integers and booleans as exact integers).
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernels/column_view.hpp"
#include "kernels/exact_number.hpp"

namespace ql::exportable::kernel {

// Booleans are the integers 0 and 1.
using kernels::Num;

inline bool in_set(const Num& v, const std::vector<Num>& set) {
  for (const Num& b : set)
    if (kernels::same_number(v, b)) return true;
  return false;
}

// Reads element k of a strided one-dimensional buffer of type T, its bytes
// reversed when Swapped (read where it lies: a byte-swapped column is never
// copied to be read).
template <class T, bool Swapped>
T load(const char* data, std::ptrdiff_t stride, std::ptrdiff_t k) {
  return kernels::load<T>(data + stride * k, Swapped);
}

template <class T>
Num to_num(T value) {
  if constexpr (std::is_floating_point_v<T>)
    return Num::of_double(static_cast<double>(value));
  else
    return Num::of_int(static_cast<std::int64_t>(value));
}

// Without NaN among the bad values: every element is one of them.
template <class T, bool Swapped>
bool all_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Num>& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k)
    if (!in_set(to_num(load<T, Swapped>(data, stride, k)), bad)) return false;
  return true;
}

// With NaN among the bad values: every element is NaN or one of the others.
template <class T, bool Swapped>
bool all_nan_or_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Num>& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    T value = load<T, Swapped>(data, stride, k);
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) continue;
    }
    if (!in_set(to_num(value), bad)) return false;
  }
  return true;
}

}  // namespace ql::exportable::kernel
