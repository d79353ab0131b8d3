// `a == b` between two texts, decided on their code points without calling
// into the interpreter: the one text equality the native loops share.
#pragma once

#include <Python.h>

#include <cstring>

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

}  // namespace ql
