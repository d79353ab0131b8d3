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
  if (ndim == 1) {
    // A mask of values mixed at random: each position is written and kept
    // by its flag, with no branch on it (a branch mispredicts on every
    // other row); counted first, so that the positions take their room
    // only.
    const std::ptrdiff_t n = shape[0], stride = strides[0];
    std::size_t count = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) count += data[i * stride] != 0;
    out.resize(count + 1);
    std::size_t k = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      out[k] = i;
      k += data[i * stride] != 0;
    }
    out.resize(count);
    return out;
  }
  scan(data, 0, ndim, shape, strides, 0, out);
  return out;
}

}  // namespace ql::kernels
