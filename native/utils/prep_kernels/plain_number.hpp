// The plain-number rule: an exact float, a bool, or an int strictly inside
// ±2**53. Such a number equals and orders against any other plain number as
// its double value does, and it runs no code (ql::runs_no_code), so the loops
// read it as that double. Anything else (a subclass, an int at or beyond the
// window, any other object) is left to the interpreter's own comparisons.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "common/pyinterop.hpp"
#include "kernels/check_measures.hpp"

namespace ql::prep_kernels {

namespace check_measures = ql::kernels::check_measures;

// Which of the three a plain number is. Equal values of different kinds (1,
// 1.0, True) are one distinct value, but which object stands for it may
// depend on the kind.
enum class PlainKind : std::uint8_t { Int = 0, Float = 1, Bool = 2 };

struct PlainNumber {
  double value = 0.0;
  PlainKind kind = PlainKind::Int;
};

// False, with `out` untouched, for anything that is no plain number. NaN is a
// plain float: the callers that cannot order it test for it.
inline bool plain_number(PyObject* obj, PlainNumber& out) {
  if (PyFloat_CheckExact(obj)) {
    out = {PyFloat_AS_DOUBLE(obj), PlainKind::Float};
    return true;
  }
  if (PyBool_Check(obj)) {
    out = {obj == Py_True ? 1.0 : 0.0, PlainKind::Bool};
    return true;
  }
  if (!PyLong_CheckExact(obj)) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (overflow != 0 || v >= kernels::kExactIntLimit || v <= -kernels::kExactIntLimit) return false;
  out = {static_cast<double>(v), PlainKind::Int};
  return true;
}

// An exact str or a plain number: of the objects that run no code
// (ql::no_code_kind), those the loops compare by themselves, a text as its
// text and a number as its double. Its membership among markers that were all
// read (ListMembership) and pandas' null test of it (is_null, which answers
// every object that runs no code by its type and value) call nothing, so a
// loop may test such an entry where it lies. None and ints beyond the window
// run no code either, but are no text and compare as no double.
inline bool text_or_plain_number(PyObject* x) {
  PlainNumber n;
  switch (no_code_kind(x)) {
    case NoCodeKind::Text:
      return true;
    case NoCodeKind::Int:
    case NoCodeKind::Float:
    case NoCodeKind::Bool:
      return plain_number(x, n);
    case NoCodeKind::None:
    case NoCodeKind::Other:
      break;
  }
  return false;
}

// A plain number, or NumPy's float64 (a float subclass with the same
// arithmetic), as NumPy's scalar arithmetic with Python numbers takes it: an
// int or bool as an exact integer, a float as a double.
bool python_number(PyObject* obj, kernels::Num& out);

}  // namespace ql::prep_kernels
