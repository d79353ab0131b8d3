// Plain C++ part of the all-missing test: numbers compared the way NumPy's
// membership test compares them once both sides are NumPy numbers (floats
// and integers meet as float64, integers and booleans as exact integers).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ql::exportable::kernel {

struct Num {
  bool is_float = false;
  double d = 0.0;      // the value when is_float
  std::int64_t i = 0;  // the value otherwise (booleans as 0 and 1)

  static Num of_float(double v) { return Num{true, v, 0}; }
  static Num of_int(std::int64_t v) { return Num{false, 0.0, v}; }
  double as_double() const { return is_float ? d : static_cast<double>(i); }
};

inline bool num_equal(const Num& a, const Num& b) {
  if (a.is_float || b.is_float) return a.as_double() == b.as_double();
  return a.i == b.i;
}

inline bool in_set(const Num& v, const std::vector<Num>& set) {
  for (const Num& b : set)
    if (num_equal(v, b)) return true;
  return false;
}

// Reads element k of a strided one-dimensional buffer of type T.
template <class T>
T load(const char* data, std::ptrdiff_t stride, std::ptrdiff_t k) {
  T value;
  std::memcpy(&value, data + stride * k, sizeof(T));
  return value;
}

template <class T>
Num to_num(T value) {
  if constexpr (std::is_floating_point_v<T>)
    return Num::of_float(static_cast<double>(value));
  else
    return Num::of_int(static_cast<std::int64_t>(value));
}

// Without NaN among the bad values: every element is one of them.
template <class T>
bool all_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Num>& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k)
    if (!in_set(to_num(load<T>(data, stride, k)), bad)) return false;
  return true;
}

// With NaN among the bad values: every element is NaN or one of the others.
template <class T>
bool all_nan_or_in(const char* data, std::ptrdiff_t stride, std::ptrdiff_t n, const std::vector<Num>& bad) {
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    T value = load<T>(data, stride, k);
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) continue;
    }
    if (!in_set(to_num(value), bad)) return false;
  }
  return true;
}

}  // namespace ql::exportable::kernel
