#include "common/live_objects.hpp"

#include <algorithm>
#include <cstring>

#include "common/pyinterop.hpp"

namespace ql {

namespace {

bool same_shape(const py::array& a, const std::vector<py::ssize_t>& shape) {
  return a.ndim() == static_cast<py::ssize_t>(shape.size()) && std::equal(shape.begin(), shape.end(), a.shape());
}

}  // namespace

LiveObjects::LiveObjects(const py::handle& array) {
  if (!py::isinstance<py::array>(array)) raise(PyExc_TypeError, "expected a NumPy array of objects");
  array_ = py::reinterpret_borrow<py::array>(array);
  if (array_.dtype().kind() != 'O') raise(PyExc_TypeError, "expected a NumPy array of objects");
  shape_.assign(array_.shape(), array_.shape() + array_.ndim());
  size_ = array_.size();
  if (array_.owndata()) return;
  for (py::object base = array_.base(); py::isinstance<py::array>(base); base = owner_.base()) {
    owner_ = py::reinterpret_borrow<py::array>(base);
    viewed_ = true;
  }
  if (!viewed_) return;
  owner_data_ = owner_.data();
  owner_shape_.assign(owner_.shape(), owner_.shape() + owner_.ndim());
}

void LiveObjects::check_unchanged() const {
  if (!same_shape(array_, shape_)) raise_resized();
  if (viewed_ && (owner_.data() != owner_data_ || !same_shape(owner_, owner_shape_))) raise_resized();
}

char* LiveObjects::slot(py::ssize_t i, py::ssize_t j) const {
  if (shape_.empty() || shape_.size() > 2)
    raise(PyExc_TypeError, "expected a NumPy array of objects of one or two dimensions");
  check_unchanged();
  if (i < 0 || i >= rows() || j < 0 || j >= cols()) raise(PyExc_IndexError, "index out of range");
  char* at = static_cast<char*>(const_cast<void*>(array_.data())) + i * array_.strides(0);
  return shape_.size() == 2 ? at + j * array_.strides(1) : at;
}

py::object LiveObjects::held(py::ssize_t i, py::ssize_t j) const {
  PyObject* o;
  std::memcpy(&o, slot(i, j), sizeof o);  // a strided view need not be aligned
  return py::reinterpret_borrow<py::object>(o ? o : Py_None);
}

PyObject* LiveObjects::borrowed(py::ssize_t i) const {
  check_unchanged();
  if (i < 0 || i >= size_) raise(PyExc_IndexError, "index out of range");
  py::ssize_t offset = 0;
  for (size_t d = shape_.size(); d-- > 0;) {
    offset += (i % shape_[d]) * array_.strides(static_cast<py::ssize_t>(d));
    i /= shape_[d];
  }
  PyObject* o;
  std::memcpy(&o, static_cast<const char*>(array_.data()) + offset, sizeof o);
  return o ? o : Py_None;
}

std::optional<LiveObjects::Rows> LiveObjects::rows_now() const {
  if (shape_.size() != 1) return std::nullopt;
  check_unchanged();
  return Rows{static_cast<const char*>(array_.data()), array_.strides(0)};
}

void LiveObjects::replace(py::ssize_t i, py::ssize_t j, py::object value) {
  char* at = slot(i, j);
  if (!array_.writeable()) raise(PyExc_ValueError, "assignment destination is read-only");
  PyObject* old;
  std::memcpy(&old, at, sizeof old);
  PyObject* now = value.release().ptr();
  std::memcpy(at, &now, sizeof now);
  replaced_.push_back(py::reinterpret_steal<py::object>(old ? old : py::none().release().ptr()));
}

void raise_resized() { raise(PyExc_ValueError, "the array changed shape while it was being read"); }

}  // namespace ql
