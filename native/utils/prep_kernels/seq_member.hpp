// `x in markers` for a marker list or tuple, as the interpreter answers it
// (identity, then equality with each marker), decided natively for texts,
// numbers and None.
#pragma once

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "common/text_rules.hpp"


namespace ql::prep_kernels {

// The constructor sorts the markers of an exact list or tuple into identity, text and number
// tables. A marker of any other type, or an int past ±2^53, sets simple_ false, and each contains
// is then passed to PySequence_Contains.
class SeqMember {
 public:
  explicit SeqMember(const pybind11::object& markers) : markers_(markers) {
    PyObject* m = markers.ptr();
    simple_ = PyList_CheckExact(m) || PyTuple_CheckExact(m);
    if (!simple_) return;
    pybind11::object seq = pybind11::reinterpret_borrow<pybind11::object>(m);
    for (pybind11::handle item : seq) {
      PyObject* o = item.ptr();
      items_.push_back(o);
      if (PyUnicode_CheckExact(o)) {
        strs_.push_back(o);
      } else if (PyFloat_CheckExact(o)) {
        nums_.push_back(PyFloat_AS_DOUBLE(o));
      } else if (PyBool_Check(o)) {
        // Booleans are kept as numbers because True == 1 and False == 0.
        nums_.push_back(o == Py_True ? 1.0 : 0.0);
      } else if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        // Past 2^53 a double cannot hold every int exactly: 2^53 + 1 would round to 2^53 and
        // compare equal to it.
        if (overflow || v > (1LL << 53) || v < -(1LL << 53)) simple_ = false;
        nums_.push_back(static_cast<double>(v));
      } else if (o != Py_None) {
        simple_ = false;
      }
    }
    held_ = pybind11::tuple(seq);  // keeps the markers read here alive
  }

  // 1, 0 or -1 with an exception set.
  int contains(PyObject* x) const {
    // Identity is checked first, as the interpreter's own `in` test does.
    if (!simple_) return PySequence_Contains(markers_.ptr(), x);
    for (PyObject* o : items_)
      if (o == x) return 1;
    // An exact str equals no number or None, so only the text markers are compared.
    if (PyUnicode_CheckExact(x)) {
      for (PyObject* s : strs_)
        if (ql::same_text(s, x)) return 1;
      return 0;
    }
    double d;
    if (PyFloat_CheckExact(x)) {
      d = PyFloat_AS_DOUBLE(x);
    } else if (PyBool_Check(x)) {
      d = x == Py_True ? 1.0 : 0.0;
    } else if (PyLong_CheckExact(x)) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
      // An entry past 2^53 would lose precision as a double, so it is left to the interpreter.
      if (overflow || v > (1LL << 53) || v < -(1LL << 53)) return PySequence_Contains(markers_.ptr(), x);
      d = static_cast<double>(v);
    } else if (x == Py_None) {
      // Identity with a None marker was already checked, and None equals no str or number.
      return 0;
    } else {
      // Any other entry, a subclass or a NumPy scalar for example, may compare by its own code.
      return PySequence_Contains(markers_.ptr(), x);
    }
    for (double v : nums_)
      if (v == d) return 1;
    return 0;
  }

 private:
  pybind11::object markers_;
  pybind11::object held_;
  bool simple_ = false;
  std::vector<PyObject*> items_, strs_;
  std::vector<double> nums_;
};

}  // namespace ql::prep_kernels
