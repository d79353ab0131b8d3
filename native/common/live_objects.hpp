// The entries of a NumPy object array, each read where the array holds it at
// that read. For a loop that calls the interpreter between two reads (an
// entry's or a marker's comparison, hash, text or number, a user's function,
// a poll for signals): that code may refill, resize or free the array's
// buffer, so the loop keeps no pointer into it from one read to the next, and
// refuses to go on once the array's shape is no longer the one it started
// with.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

namespace ql {

namespace py = pybind11;

class LiveObjects {
 public:
  // `array` must be an object ndarray (or subclass) of one or two
  // dimensions (TypeError otherwise); its shape is taken now.
  explicit LiveObjects(const py::handle& array);
  LiveObjects(const LiveObjects&) = delete;
  LiveObjects& operator=(const LiveObjects&) = delete;

  int ndim() const { return ndim_; }
  py::ssize_t rows() const { return rows_; }
  py::ssize_t cols() const { return cols_; }

  // Entry (i, j), held; an unset slot reads as None, as NumPy shows it.
  // ValueError once the array changed shape (raise_resized).
  py::object held(py::ssize_t i, py::ssize_t j = 0) const;

  // Writes `value` at (i, j), with the checks of held() and NumPy's refusal
  // of a read-only array. The entry it replaces is released with this
  // object, once the loop is over: its release may run code too.
  void replace(py::ssize_t i, py::ssize_t j, py::object value);

 private:
  char* slot(py::ssize_t i, py::ssize_t j) const;

  py::array array_;
  int ndim_;
  py::ssize_t rows_, cols_;
  std::vector<py::object> replaced_;
};

// ValueError: an array changed shape while a loop read it.
[[noreturn]] void raise_resized();

}  // namespace ql
