#include "kernels/true_rows.hpp"

namespace ql::kernels {

namespace {

void scan(const std::uint8_t* data, int dim, int ndim, const std::ptrdiff_t* shape, const std::ptrdiff_t* strides,
          std::ptrdiff_t row, std::vector<std::ptrdiff_t>& out) {
  for (std::ptrdiff_t i = 0; i < shape[dim]; ++i) {
    const std::uint8_t* p = data + i * strides[dim];
    const std::ptrdiff_t r = dim == 0 ? i : row;
    if (dim + 1 == ndim) {
      if (*p) out.push_back(r);
    } else {
      scan(p, dim + 1, ndim, shape, strides, r, out);
    }
  }
}

}  // namespace

std::vector<std::ptrdiff_t> true_rows(const std::uint8_t* data, int ndim, const std::ptrdiff_t* shape,
                                      const std::ptrdiff_t* strides) {
  std::vector<std::ptrdiff_t> out;
  scan(data, 0, ndim, shape, strides, 0, out);
  return out;
}

}  // namespace ql::kernels
