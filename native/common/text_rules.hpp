// Texts read natively: `a == b` and `a < b` between two texts, decided on
// their code points without calling into the interpreter (the one text
// equality and order the native loops share), and a text's code units handed
// to a plain kernel.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>

#include "common/interpreter_compat.hpp"
#include "kernels/number_text.hpp"

namespace ql {

// `a == b` for two str objects (exact str, or a subclass that keeps str's
// equality, such as numpy.str_). A text is stored in the narrowest kind that
// holds its code points, so equal texts have equal kinds and bytes.
inline bool same_text(PyObject* a, PyObject* b) {
  if (a == b) return true;
  const Py_ssize_t n = PyUnicode_GET_LENGTH(a);
  if (n != PyUnicode_GET_LENGTH(b) || PyUnicode_KIND(a) != PyUnicode_KIND(b)) return false;
  return std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * PyUnicode_KIND(a)) == 0;
}

// `a < b` for two str objects: code-point order, as the interpreter orders texts.
inline bool text_less(PyObject* a, PyObject* b) {
  const Py_ssize_t na = PyUnicode_GET_LENGTH(a), nb = PyUnicode_GET_LENGTH(b);
  const int ka = PyUnicode_KIND(a), kb = PyUnicode_KIND(b);
  const void* da = PyUnicode_DATA(a);
  const void* db = PyUnicode_DATA(b);
  const Py_ssize_t m = na < nb ? na : nb;
  if (ka == PyUnicode_1BYTE_KIND && kb == PyUnicode_1BYTE_KIND) {
    const int c = std::memcmp(da, db, static_cast<size_t>(m));
    if (c != 0) return c < 0;
    return na < nb;
  }
  for (Py_ssize_t k = 0; k < m; ++k) {
    const Py_UCS4 ca = PyUnicode_READ(ka, da, k), cb = PyUnicode_READ(kb, db, k);
    if (ca != cb) return ca < cb;
  }
  return na < nb;
}

// Calls f(units, length) with the code units of a str, in the width the text
// is stored in (uint8_t, uint16_t or uint32_t).
template <class F>
auto with_code_units(PyObject* s, F&& f) {
  if (compat::text_ready(s) < 0) throw pybind11::error_already_set();
  const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(s));
  switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND: return f(static_cast<const std::uint8_t*>(PyUnicode_DATA(s)), n);
    case PyUnicode_2BYTE_KIND: return f(static_cast<const std::uint16_t*>(PyUnicode_DATA(s)), n);
    default: return f(static_cast<const std::uint32_t*>(PyUnicode_DATA(s)), n);
  }
}

// The number-text grammars applied to a str, in whatever width it is stored.
inline kernels::text::Verdict int_text_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return kernels::text::int_text(p, n); });
}
inline kernels::text::Verdict float_text_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return kernels::text::float_text(p, n); });
}
inline double float_value_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return kernels::text::float_value(p, n); });
}
inline bool has_dot_of(PyObject* s) {
  return with_code_units(s, [](auto p, std::size_t n) { return kernels::text::has_dot(p, n); });
}

}  // namespace ql
