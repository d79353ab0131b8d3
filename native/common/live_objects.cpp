/*
 * Implements LiveObjects, which reads and writes an object array's entries at the address the
 * array has at each access. The constructor records the array's shape and, for a view, the data
 * pointer and shape of the array at the end of its base chain. Each read or write compares the
 * array against those before it computes an address. Entries taken out by replace() are released
 * in batches, with the array checked again after each batch.
 */
#include "common/live_objects.hpp"

#include <algorithm>

#include "common/pyinterop.hpp"

namespace ql {

namespace {

// True only when both the number of dimensions and every extent equal the recorded ones.
bool same_shape(const py::object& a, const std::vector<py::ssize_t>& shape) {
  const auto* p = py::detail::array_proxy(a.ptr());
  return p->nd == static_cast<int>(shape.size()) && std::equal(shape.begin(), shape.end(), p->dimensions);
}

}  // namespace

LiveObjects::LiveObjects(const py::handle& array) {
  if (!py::isinstance<py::array>(array)) raise(PyExc_TypeError, "expected a NumPy array of objects");
  const auto a = py::reinterpret_borrow<py::array>(array);
  if (a.dtype().kind() != 'O') raise(PyExc_TypeError, "expected a NumPy array of objects");
  array_ = a;
  ndim_ = static_cast<int>(a.ndim());
  // Only the first two extents go in shape_; an array of more dimensions keeps all of them in
  // more_shape_.
  for (int d = 0; d < ndim_ && d < 2; ++d) shape_[d] = a.shape(d);
  if (ndim_ > 2) more_shape_.assign(a.shape(), a.shape() + ndim_);
  size_ = a.size();
  column_ = ndim_ == 1;
  if (a.owndata()) return;
  // The chain of bases down to the array that owns the memory (a base that
  // is no array, a buffer's exporter, ends it).
  for (PyObject* base = py::detail::array_proxy(a.ptr())->base; base && py::isinstance<py::array>(base);
       base = py::detail::array_proxy(base)->base) {
    // Overwritten on each step, so owner_ ends at the last array of the chain.
    owner_ = py::reinterpret_borrow<py::object>(base);
    viewed_ = true;
  }
  if (!viewed_) return;
  column_ = false;
  const auto o = py::reinterpret_borrow<py::array>(owner_);
  owner_data_ = py::detail::array_proxy(o.ptr())->data;
  owner_nd_ = static_cast<int>(o.ndim());
  for (int d = 0; d < owner_nd_ && d < 2; ++d) owner_dims_[d] = o.shape(d);
  if (owner_nd_ > 2) owner_shape_.assign(o.shape(), o.shape() + owner_nd_);
}

char* LiveObjects::checked_slot(py::ssize_t i, py::ssize_t j) const {
  if (ndim_ == 0 || ndim_ > 2) raise_dimensions();
  check_unchanged();
  if (i < 0 || i >= rows() || j < 0 || j >= cols()) raise_index();
  const auto* a = now();
  // For one dimension j must be 0, since cols() is 1, so only the first stride is used.
  return a->data + i * a->strides[0] + (ndim_ == 2 ? j * a->strides[1] : 0);
}

LiveObjects::~LiveObjects() {
  for (int k = 0; k < replaced_count_; ++k) Py_DECREF(replaced_[k]);
}

void LiveObjects::check_owner_beyond_two() const {
  if (!same_shape(owner_, owner_shape_)) raise_resized();
}

void LiveObjects::raise_dimensions() {
  raise(PyExc_TypeError, "expected a NumPy array of objects of one or two dimensions");
}

void LiveObjects::raise_index() { raise(PyExc_IndexError, "index out of range"); }

PyObject* LiveObjects::borrowed(py::ssize_t i) const {
  if (ndim_ <= 2) {
    check_unchanged();
  } else {
    if (!same_shape(array_, more_shape_)) raise_resized();
    if (viewed_) check_owner();
  }
  if (i < 0 || i >= size_) raise_index();
  const auto* a = now();
  py::ssize_t offset = 0;
  // Splits i into indices from the last dimension on. For shape (2,3,4) and i=17: 17%4=1, then
  // 4%3=1, then 1%2=1, giving (1,1,1), at offset 1·stride0+1·stride1+1·stride2.
  for (int d = ndim_; d-- > 0;) {
    const py::ssize_t extent = d < 2 ? shape_[d] : more_shape_[static_cast<size_t>(d)];
    offset += (i % extent) * a->strides[d];
    i /= extent;
  }
  return entry_at(a->data + offset);
}

std::optional<LiveObjects::Rows> LiveObjects::rows_now() const {
  if (ndim_ != 1) return std::nullopt;
  check_unchanged();
  return Rows{now()->data, now()->strides[0]};
}

void LiveObjects::keep_replaced(PyObject* old) {
  replaced_[replaced_count_++] = old;
  if (replaced_count_ < kBatch) return;
  for (int k = 0; k < replaced_count_; ++k) Py_DECREF(replaced_[k]);
  // Reset before the check: check_unchanged may throw, and the destructor would then release these
  // entries a second time.
  replaced_count_ = 0;
  check_unchanged();
}

void LiveObjects::raise_read_only() { raise(PyExc_ValueError, "assignment destination is read-only"); }

void raise_resized() { raise(PyExc_ValueError, "the array changed shape while it was being read"); }

}  // namespace ql
