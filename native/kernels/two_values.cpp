#include "kernels/two_values.hpp"

#include <cstring>

#include "kernels/column_view.hpp"
#include "kernels/one_value.hpp"

namespace ql::kernels {

namespace {

const unsigned char* at(const unsigned char* base, std::ptrdiff_t stride, std::size_t i) {
  return base + static_cast<std::ptrdiff_t>(i) * stride;
}

// The one-value scan with nothing left out: a second value is one that
// NumPy's unique tells apart from the first.
template <class T>
bool two_floats(const unsigned char* base, std::ptrdiff_t stride, std::size_t n, bool swapped) {
  const auto nothing_left_out = [](const T*, std::size_t m, std::uint8_t* out) {
    std::memset(out, 0, m);
    return true;
  };
  return one_value<T>(reinterpret_cast<const char*>(base), stride, n, swapped, false, nothing_left_out) ==
         OneValue::Several;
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
