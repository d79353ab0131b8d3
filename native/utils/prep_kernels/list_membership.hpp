// `x in markers` for a list or tuple of markers, as the interpreter answers it:
// identity, then equality with each marker in turn. The markers are read once;
// when every one of them is a text, None or a plain number (NumPy's float64
// included), texts and numbers are decided here. Any other entry, a list
// holding any other marker, and every other container are asked of the
// interpreter.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "utils/prep_kernels/plain_number.hpp"

namespace ql::prep_kernels {

namespace py = pybind11;

class ListMembership {
 public:
  explicit ListMembership(py::object markers);

  // 1, 0, or -1 with an exception set.
  int contains(PyObject* x) const;

  // contains(x) is answered from the markers read, calling nothing that runs
  // code: every marker was read and x is an exact str or a plain number
  // (text_or_plain_number), the kinds that contains() compares by itself. A
  // loop that reads an array's entries where they lie may go on reading there.
  bool decides_alone(PyObject* x) const { return read_ && text_or_plain_number(x); }

  // Every marker was read and is decided here: the typed loops may then decide
  // NumPy numbers from numbers() alone (a marker that is no number equals no
  // number).
  bool decided_here() const { return read_; }
  const std::vector<kernels::Num>& numbers() const { return numbers_; }

 private:
  py::object markers_;
  bool read_ = false;
  std::vector<py::object> items_;  // held: the markers read stay alive
  std::vector<PyObject*> texts_;
  std::vector<kernels::Num> numbers_;
};

}  // namespace ql::prep_kernels
