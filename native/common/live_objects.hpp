// The entries of a NumPy object array, each read where the array holds it at
// that read. For a loop that calls the interpreter between two reads (an
// entry's or a marker's comparison, hash, text or number, a user's function,
// a poll for signals): that code may refill, resize or free the array's
// buffer, so the loop keeps no pointer into it from one read to the next, and
// refuses to go on once the array's shape is no longer the one it started
// with. A view refuses too once the array whose memory it shows was resized
// or moved: NumPy's resize without its reference check frees that memory
// under every view of it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <optional>
#include <vector>

namespace ql {

namespace py = pybind11;

class LiveObjects {
 public:
  // `array` must be an object ndarray (or subclass), TypeError otherwise;
  // its shape is taken now.
  explicit LiveObjects(const py::handle& array);
  LiveObjects(const LiveObjects&) = delete;
  LiveObjects& operator=(const LiveObjects&) = delete;

  int ndim() const { return static_cast<int>(shape_.size()); }
  py::ssize_t rows() const { return shape_.empty() ? 1 : shape_[0]; }
  py::ssize_t cols() const { return shape_.size() == 2 ? shape_[1] : 1; }
  py::ssize_t size() const { return size_; }

  // Entry (i, j) of an array of one or two dimensions, held; an unset slot
  // reads as None, as NumPy shows it. ValueError once the array changed
  // shape (raise_resized).
  py::object held(py::ssize_t i, py::ssize_t j = 0) const;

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
    PyObject* operator[](py::ssize_t i) const {
      PyObject* e;
      std::memcpy(&e, data + i * stride, sizeof e);  // a strided view need not be aligned
      return e ? e : Py_None;
    }
  };
  std::optional<Rows> rows_now() const;

  // Writes `value` at (i, j), with the checks of held() and NumPy's refusal
  // of a read-only array. The entry it replaces is released with this
  // object, once the loop is over: its release may run code too.
  void replace(py::ssize_t i, py::ssize_t j, py::object value);

 private:
  // Refuses (raise_resized) unless the array, and for a view the array that
  // owns its memory, are as they were.
  void check_unchanged() const;
  char* slot(py::ssize_t i, py::ssize_t j) const;

  py::array array_;
  std::vector<py::ssize_t> shape_;
  py::ssize_t size_;
  // For a view, the array that owns the memory it shows, as it was (a
  // default py::array is an empty array, not a null handle: hence the flag).
  bool viewed_ = false;
  py::array owner_;
  const void* owner_data_ = nullptr;
  std::vector<py::ssize_t> owner_shape_;
  std::vector<py::object> replaced_;
};

// ValueError: an array changed shape while a loop read it.
[[noreturn]] void raise_resized();

}  // namespace ql
