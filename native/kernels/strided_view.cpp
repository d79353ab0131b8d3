/*
 * Copies a view's first column into owned contiguous bytes and describes them with a
 * one-dimensional view of the same kind and byte order.
 */
#include "kernels/strided_view.hpp"

#include "kernels/column_view.hpp"

namespace ql::kernels {

OwnedColumn::OwnedColumn(const StridedView& v) {
  const std::size_t n = static_cast<std::size_t>(v.shape[0]);
  const std::size_t width = static_cast<std::size_t>(v.itemsize);
  bytes_.resize(n * width);
  copy_strided(v.data, v.strides[0], n, width, bytes_.data());
  view_.data = bytes_.data();
  view_.ndim = 1;
  view_.shape[0] = v.shape[0];
  // Packed entries, so the stride is the item width.
  view_.strides[0] = static_cast<std::ptrdiff_t>(width);
  view_.kind = v.kind;
  view_.itemsize = v.itemsize;
  view_.swapped = v.swapped;
}

}  // namespace ql::kernels
