#include "kernels/two_values.hpp"

#include <cmath>
#include <cstring>

#include "kernels/column_view.hpp"
#include "kernels/one_value.hpp"

namespace ql::kernels {

namespace {

const unsigned char* at(const unsigned char* base, std::ptrdiff_t stride, std::size_t i) {
  return base + static_cast<std::ptrdiff_t>(i) * stride;
}

// Stopped at the first entry that is not the first one's value, as
// same_unique_value tells them apart.
template <class T>
bool two_floats(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, bool swapped) {
  const T first = load<T>(base, swapped);
  const bool first_nan = std::isnan(first);
  for (std::size_t i = 1; i < n; ++i)
    if (!same_unique_value(load<T>(at(base, stride, i), swapped), first, first_nan)) return true;
  return false;
}

}  // namespace

bool two_values_bytewise(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, std::size_t width) {
  for (std::size_t i = 1; i < n; ++i)
    if (std::memcmp(at(base, stride, i), base, width) != 0) return true;
  return false;
}

bool two_values_boolean(const unsigned char* base, std::ptrdiff_t stride, std::size_t n) {
  if (n < 2) return false;
  const bool first = *base != 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((*at(base, stride, i) != 0) != first) return true;
  return false;
}

bool two_values_floating(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, std::size_t width,
                         bool swapped) {
  if (n < 2) return false;
  return width == 4 ? two_floats<float>(base, stride, n, swapped) : two_floats<double>(base, stride, n, swapped);
}

}  // namespace ql::kernels
