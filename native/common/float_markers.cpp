#include "common/float_markers.hpp"

#include <cmath>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

namespace ql {

bool plain_float_marks(pybind11::handle markers, kernels::FloatMarks& marks) {
  if (!marks.supported() || !plain_markers(markers)) return false;
  for (pybind11::handle m : markers) {
    PyObject* o = m.ptr();
    switch (no_code_kind(o)) {
      case NoCodeKind::None: marks.match_nan(); break;
      case NoCodeKind::Text: break;
      case NoCodeKind::Bool:
        if (!marks.add_member(o == Py_True ? 1 : 0)) return false;
        break;
      case NoCodeKind::Float: {
        const double d = PyFloat_AS_DOUBLE(o);
        if (std::isnan(d)) {
          marks.match_nan();
        } else if (!marks.add_member(d)) {
          return false;
        }
        break;
      }
      case NoCodeKind::Int: {
        long long v = 0;
        unsigned long long u = 0;
        switch (compat::long_range(o, v, u)) {
          case compat::LongRange::kSigned:
            if (!marks.add_member(static_cast<long double>(v))) return false;
            break;
          case compat::LongRange::kUnsigned:
            if (!marks.add_member(static_cast<long double>(u))) return false;
            break;
          case compat::LongRange::kWider: {
            // Past 64 bits: equal to a float only when a double holds it.
            const double d = PyLong_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred()) {
              PyErr_Clear();
              break;
            }
            pybind11::object back = pybind11::reinterpret_steal<pybind11::object>(PyLong_FromDouble(d));
            if (!back) throw pybind11::error_already_set();
            if (back.equal(m) && !marks.add_member(d, true)) return false;
            break;
          }
        }
        break;
      }
      case NoCodeKind::Other: return false;
    }
  }
  return true;
}

}  // namespace ql
