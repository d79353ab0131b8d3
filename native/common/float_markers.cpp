#include "common/float_markers.hpp"

#include <cmath>
#include <vector>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

namespace ql {

namespace {

// The interpreter's set membership `entry in {m}`: equal hashes, then the
// entry's equality. A Python float (a double entry) and NumPy's float16 and
// float32 scalars hash as their double and equal an int or a float exactly
// when their values are equal, so a number is met by its value, and only
// when a double holds it (add_member). A long double scalar hashes as its
// double too, and equals a float or an int64 by value; an int past int64's
// range it meets by NumPy's comparison, whose answer is its version's
// (1.24 never finds them equal, where the values are): those are left to
// the interpreter.
bool add_set_member(const MarkerNumber& m, kernels::FloatMarks& marks) {
  using Kind = MarkerNumber::Kind;
  const bool long_double = marks.width() == 16;
  switch (m.kind) {
    case Kind::kInt: return marks.add_member(static_cast<long double>(m.i));
    case Kind::kFloat: return marks.add_member(m.d);
    case Kind::kHighInt: return !long_double && marks.add_member(static_cast<long double>(m.u));
    case Kind::kWideInt: return !long_double && (!m.exact || marks.add_member(m.d));
  }
  return false;
}

// NumPy's `column == number` for an int64 or a float64 (the kinds NumPy's
// array of the numbers holds them as).
bool add_numpy_equal(const MarkerNumber& m, kernels::FloatMarks& marks) {
  switch (m.kind) {
    case MarkerNumber::Kind::kInt: return marks.add_numpy_int(m.i);
    case MarkerNumber::Kind::kFloat: return marks.add_numpy_double(m.d);
    default: return false;
  }
}

}  // namespace

bool float_marks_of(MarkerRule rule, bool null, const MarkerNumber* numbers, std::size_t n,
                    kernels::FloatMarks& marks) {
  if (!marks.supported()) return false;
  if (null) marks.match_nan();
  for (std::size_t k = 0; k < n; ++k) {
    const bool added = rule == MarkerRule::kSetMembership ? add_set_member(numbers[k], marks)
                                                          : add_numpy_equal(numbers[k], marks);
    if (!added) return false;
  }
  return true;
}

MarkerNumber int_marker(PyObject* as_int) {
  long long v = 0;
  unsigned long long u = 0;
  switch (compat::long_range(as_int, v, u)) {
    case compat::LongRange::kSigned: return MarkerNumber::of_int(v);
    case compat::LongRange::kUnsigned: return MarkerNumber::of_high(u);
    case compat::LongRange::kWider: break;
  }
  // Past 64 bits: the double nearest it, and whether that is the int.
  const double d = PyLong_AsDouble(as_int);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();  // beyond any double
    return MarkerNumber::of_wide(0, false);
  }
  pybind11::object back = pybind11::reinterpret_steal<pybind11::object>(PyLong_FromDouble(d));
  if (!back) throw pybind11::error_already_set();
  return MarkerNumber::of_wide(d, back.equal(pybind11::handle(as_int)));
}

bool plain_float_marks(pybind11::handle markers, kernels::FloatMarks& marks) {
  if (!marks.supported() || !plain_markers(markers)) return false;
  bool null = false;
  std::vector<MarkerNumber> numbers;
  for (pybind11::handle m : markers) {
    PyObject* o = m.ptr();
    MarkerNumber number;
    switch (no_code_kind(o)) {
      case NoCodeKind::None: null = true; continue;
      case NoCodeKind::Text: continue;
      case NoCodeKind::Bool: number = MarkerNumber::of_int(o == Py_True ? 1 : 0); break;
      case NoCodeKind::Float: {
        const double d = PyFloat_AS_DOUBLE(o);
        if (std::isnan(d)) {
          null = true;
          continue;
        }
        number = MarkerNumber::of_float(d);
        break;
      }
      case NoCodeKind::Int: number = int_marker(o); break;
      case NoCodeKind::Other: return false;
    }
    numbers.push_back(number);
  }
  return float_marks_of(MarkerRule::kSetMembership, null, numbers.data(), numbers.size(), marks);
}

}  // namespace ql
