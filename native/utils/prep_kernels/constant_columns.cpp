#include "utils/prep_kernels/constant_columns.hpp"

#include <cmath>
#include <optional>

#include "utils/prep_kernels/matcher.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

namespace {

// Markers whose matching runs no code of their own: None, exact texts, floats
// and integers (booleans included).
bool plain_markers(const py::object& markers) {
  if (!PyList_CheckExact(markers.ptr()) && !PyTuple_CheckExact(markers.ptr())) return false;
  for (py::handle m : markers) {
    PyObject* p = m.ptr();
    if (!(p == Py_None || PyUnicode_CheckExact(p) || PyFloat_CheckExact(p) || PyLong_CheckExact(p) || PyBool_Check(p)))
      return false;
  }
  return true;
}

// The entry as a number, when it is a plain one that orders and compares as
// its double value.
std::optional<double> plain_number(PyObject* e) {
  if (PyFloat_CheckExact(e)) {
    const double d = PyFloat_AS_DOUBLE(e);
    if (std::isnan(d)) return std::nullopt;
    return d;
  }
  if (PyBool_Check(e)) return e == Py_True ? 1.0 : 0.0;
  if (PyLong_CheckExact(e)) {
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(e, &overflow);
    if (overflow != 0 || x < -(1LL << 53) || x > (1LL << 53)) return std::nullopt;
    return static_cast<double>(x);
  }
  return std::nullopt;
}

}  // namespace

ConstantAnswer plain_number_column_constant(const py::object& column, const py::object& markers) {
  View v;
  if (!view_of(column, v) || v.ndim != 1 || v.kind != 'O' || v.size == 0) return ConstantAnswer::Undecided;
  const bool excluding = !markers.is_none() && truthy(markers);
  if (excluding && !plain_markers(markers)) return ConstantAnswer::Undecided;
  // The entries are plain values and the markers too: no comparison below can
  // run code of its own or change the array.
  std::optional<Matcher> matcher;
  if (excluding) matcher.emplace(markers);
  const std::ptrdiff_t n = v.shape[0];
  bool any_kept = false, differ = false;
  double first = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    PyObject* e = v.obj(i);
    const bool plain_type =
        e == Py_None || PyFloat_CheckExact(e) || PyLong_CheckExact(e) || PyBool_Check(e) || PyUnicode_CheckExact(e);
    if (!plain_type) return ConstantAnswer::Undecided;
    if (matcher) {
      const int r = matcher->matches(e);
      if (r < 0) throw py::error_already_set();
      if (r) continue;
    }
    const std::optional<double> d = plain_number(e);
    if (!d) return ConstantAnswer::Undecided;  // a kept text, None or NaN: the full route decides
    if (!any_kept) {
      first = *d;
      any_kept = true;
    } else if (*d != first) {
      differ = true;  // the walk goes on: a later entry may still need the full route
    }
  }
  return any_kept && !differ ? ConstantAnswer::Constant : ConstantAnswer::NotConstant;
}

}  // namespace ql::prep_kernels
