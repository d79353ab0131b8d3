// The entries of a NumPy object array, each read where the array holds it at
// that read. For a loop that calls the interpreter between two reads (an
// entry's or a marker's comparison, hash, text or number, a user's function,
// a poll for signals): that code may replace entries, so the loop keeps no
// pointer into the buffer from one read to the next, and holds each entry it
// works on.
//
// That code may also reallocate the array (`resize(..., refcheck=False)`),
// which is outside NumPy's contract (kernels/interrupt.hpp). Refusing it
// here costs a comparison of the shape at each read, which is nothing beside
// the read: a loop goes on only while the array has the shape it started
// with (ValueError otherwise, raise_resized), and a view only while the
// array that owns its memory is as it was.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "common/pyinterop.hpp"

namespace ql {

namespace py = pybind11;

// ValueError: an array changed shape while a loop read it.
[[noreturn]] void raise_resized();

class LiveObjects {
 public:
  // `array` must be an object ndarray (or subclass), TypeError otherwise;
  // its shape is taken now.
  explicit LiveObjects(const py::handle& array);
  LiveObjects(const LiveObjects&) = delete;
  LiveObjects& operator=(const LiveObjects&) = delete;
  // Releases the entries replace() took out and has not released yet.
  ~LiveObjects();

  int ndim() const { return ndim_; }
  py::ssize_t rows() const { return ndim_ == 0 ? 1 : shape_[0]; }
  py::ssize_t cols() const { return ndim_ == 2 ? shape_[1] : 1; }
  py::ssize_t size() const { return size_; }

  // Entry (i, j) of an array of one or two dimensions, held; an unset slot
  // reads as None, as NumPy shows it. ValueError once the array changed
  // shape (raise_resized).
  py::object held(py::ssize_t i, py::ssize_t j = 0) const {
    return py::reinterpret_borrow<py::object>(entry_at(slot(i, j)));
  }

  // Entry i in C order, of an array of any shape, with the checks of held().
  // Borrowed: valid only until Python code next runs.
  PyObject* borrowed(py::ssize_t i) const;

  // Where the entries of a one-dimensional array lie as it stands now, for a
  // loop that reads many between two calls into the interpreter: valid only
  // until Python code next runs, then asked for again. Nothing for an array
  // of other dimensions, read entry by entry (borrowed).
  struct Rows {
    const char* data;
    py::ssize_t stride;
    PyObject* operator[](py::ssize_t i) const { return entry_at(data + i * stride); }
  };
  std::optional<Rows> rows_now() const;

  // Writes `value` at (i, j), with the checks of held() and NumPy's refusal
  // of a read-only array. The entry it replaces is released at once when
  // that runs no code (runs_no_code: a str, an int, a float); any other a batch at a time,
  // the array checked after each batch, since its finalizer may run code
  // that changes the array.
  void replace(py::ssize_t i, py::ssize_t j, py::object value) {
    char* at = slot(i, j);
    if (!(now()->flags & py::detail::npy_api::NPY_ARRAY_WRITEABLE_)) raise_read_only();
    PyObject* old;
    std::memcpy(&old, at, sizeof old);
    PyObject* fresh = value.release().ptr();
    std::memcpy(at, &fresh, sizeof fresh);
    if (!old) return;
    // Releasing an object that runs no code frees memory and runs nothing
    // else: at once, while the entry is still in the cache, and its memory
    // ready for the next new object. Anything else may have a finalizer of
    // its own.
    if (runs_no_code(old)) {
      Py_DECREF(old);
    } else {
      keep_replaced(old);
    }
  }

 private:
  static constexpr int kBatch = 256;

  static PyObject* entry_at(const char* at) {
    PyObject* e;
    std::memcpy(&e, at, sizeof e);  // a strided view need not be aligned
    return e ? e : Py_None;
  }
  const py::detail::PyArray_Proxy* now() const { return py::detail::array_proxy(array_.ptr()); }
  // Refuses (raise_resized) unless the array, and for a view the array that
  // owns its memory, are as they were.
  void check_unchanged() const {
    const auto* a = now();
    if (a->nd != ndim_ || (ndim_ > 0 && a->dimensions[0] != shape_[0]) || (ndim_ > 1 && a->dimensions[1] != shape_[1]))
      raise_resized();
    if (viewed_) check_owner();
  }
  void check_owner() const {
    const auto* o = py::detail::array_proxy(owner_.ptr());
    if (o->data != owner_data_ || o->nd != owner_nd_ || (owner_nd_ > 0 && o->dimensions[0] != owner_dims_[0]) ||
        (owner_nd_ > 1 && o->dimensions[1] != owner_dims_[1]))
      raise_resized();
    if (owner_nd_ > 2) check_owner_beyond_two();
  }
  void check_owner_beyond_two() const;
  // The address of (i, j) as the array now stands, checked. Inlined into
  // the loops that read and write entries: a call there would cost them
  // more than the check, since it makes them reload all they keep. A column
  // of its own (one dimension, no view) is checked in one test.
  __attribute__((always_inline)) char* slot(py::ssize_t i, py::ssize_t j) const {
    const auto* a = now();
    if (column_ && a->nd == 1 && a->dimensions[0] == shape_[0] && j == 0 &&
        static_cast<std::size_t>(i) < static_cast<std::size_t>(shape_[0]))
      return a->data + i * a->strides[0];
    return checked_slot(i, j);
  }
  char* checked_slot(py::ssize_t i, py::ssize_t j) const;
  [[noreturn]] static void raise_dimensions();
  [[noreturn]] static void raise_index();
  [[noreturn]] static void raise_read_only();
  void keep_replaced(PyObject* old);

  // Held as plain objects: a default py::array would be a new empty array.
  py::object array_;
  int ndim_ = 0;
  // The first two dimensions (an array of more is read through borrowed()
  // only, which checks them all).
  py::ssize_t shape_[2] = {0, 0};
  py::ssize_t size_ = 0;
  // All dimensions of an array of more than two.
  std::vector<py::ssize_t> more_shape_;
  // For a view, the array that owns the memory it shows, as it was.
  bool viewed_ = false;
  bool column_ = false;  // one dimension, and no view
  py::object owner_;
  const char* owner_data_ = nullptr;
  int owner_nd_ = 0;
  py::ssize_t owner_dims_[2] = {0, 0};
  std::vector<py::ssize_t> owner_shape_;  // all of them, for more than two
  PyObject* replaced_[kBatch];
  int replaced_count_ = 0;
};

}  // namespace ql
