#include "common/live_objects.hpp"

#include <cstring>

#include "common/pyinterop.hpp"

namespace ql {

LiveObjects::LiveObjects(const py::handle& array) {
  if (!py::isinstance<py::array>(array)) raise(PyExc_TypeError, "expected a NumPy array of objects");
  array_ = py::reinterpret_borrow<py::array>(array);
  ndim_ = static_cast<int>(array_.ndim());
  if (array_.dtype().kind() != 'O' || ndim_ < 1 || ndim_ > 2)
    raise(PyExc_TypeError, "expected a NumPy array of objects of one or two dimensions");
  rows_ = array_.shape(0);
  cols_ = ndim_ == 2 ? array_.shape(1) : 1;
}

char* LiveObjects::slot(py::ssize_t i, py::ssize_t j) const {
  if (array_.ndim() != ndim_ || array_.shape(0) != rows_ || (ndim_ == 2 && array_.shape(1) != cols_)) raise_resized();
  if (i < 0 || i >= rows_ || j < 0 || j >= cols_) raise(PyExc_IndexError, "index out of range");
  char* at = static_cast<char*>(const_cast<void*>(array_.data())) + i * array_.strides(0);
  return ndim_ == 2 ? at + j * array_.strides(1) : at;
}

py::object LiveObjects::held(py::ssize_t i, py::ssize_t j) const {
  PyObject* o;
  std::memcpy(&o, slot(i, j), sizeof o);  // a strided view need not be aligned
  return py::reinterpret_borrow<py::object>(o ? o : Py_None);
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
