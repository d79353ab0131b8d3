#include "kernels/nan_inf_zero.hpp"

#include <cmath>
#include <vector>

namespace ql::kernels {

namespace {

// Calls f(T*) for every entry, the last axis innermost.
template <class T, class F>
bool walk(const StridedBlock& b, std::size_t axis, char* base, F& f) {
  if (b.ndim == 0) return f(reinterpret_cast<T*>(base));
  const std::int64_t n = b.shape[axis];
  const std::int64_t step = b.strides[axis];
  for (std::int64_t i = 0; i < n; ++i) {
    char* p = base + i * step;
    if (axis + 1 == b.ndim) {
      if (!f(reinterpret_cast<T*>(p))) return false;
    } else if (!walk<T>(b, axis + 1, p, f)) {
      return false;
    }
  }
  return true;
}

// The same entries without the axes of length 1, so a column of shape (n, 1)
// is walked as one flat run instead of one call per row.
struct Squeezed {
  std::vector<std::int64_t> shape, strides;
  StridedBlock block;
  explicit Squeezed(const StridedBlock& b) {
    for (std::size_t i = 0; i < b.ndim; ++i) {
      if (b.shape[i] == 1) continue;
      shape.push_back(b.shape[i]);
      strides.push_back(b.strides[i]);
    }
    block = StridedBlock{b.data, shape.size(), shape.data(), strides.data()};
  }
};

}  // namespace

template <class T>
bool any_nan_or_inf(const StridedBlock& full) {
  const Squeezed squeezed(full);
  const StridedBlock& block = squeezed.block;
  bool found = false;
  auto check = [&](T* v) {
    if (!std::isfinite(*v)) found = true;
    return !found;  // stop at the first one
  };
  walk<T>(block, 0, block.data, check);
  return found;
}

template <class T>
std::size_t zero_nan_and_inf(const StridedBlock& full) {
  const Squeezed squeezed(full);
  const StridedBlock& block = squeezed.block;
  std::size_t count = 0;
  auto zero = [&](T* v) {
    if (!std::isfinite(*v)) {
      *v = T(0);
      ++count;
    }
    return true;
  };
  walk<T>(block, 0, block.data, zero);
  return count;
}

template bool any_nan_or_inf<float>(const StridedBlock&);
template bool any_nan_or_inf<double>(const StridedBlock&);
template std::size_t zero_nan_and_inf<float>(const StridedBlock&);
template std::size_t zero_nan_and_inf<double>(const StridedBlock&);

}  // namespace ql::kernels
