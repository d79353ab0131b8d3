// Whether a label part holds more than one distinct label, as the length of
// NumPy's unique of it tells. unique sorts a copy of every label only to
// have them counted; the question needs no more than a second label, so the
// labels whose order and equality are known here without running their code
// are scanned until one differs from the first. Everything else (lists,
// frames, subclasses, other dtypes, objects of any other type) still goes to
// unique, which also raises where it would have raised.
#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "common/text_rules.hpp"
#include "kernels/two_values.hpp"
#include "utils/split_guard/split_guard.hpp"

namespace ql::split_guard {

namespace {

bool is_number(PyObject* o) { return PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyBool_Check(o); }

bool is_nan(PyObject* o) { return PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)); }

// Exact texts are ordered and compared by code points; exact ints, floats
// and bools by their numeric values, where a NaN compares unequal to
// everything. Both are total orders but for the NaNs, and a NaN between n >= 2
// sorted labels differs from its neighbour: so the count exceeds one exactly
// when some label differs from the first, or is a NaN. Mixing the two kinds
// (or any other object) makes unique's sort raise or depend on its own
// order of comparisons: not decided here.
std::optional<bool> two_plain_objects(const unsigned char* base, std::ptrdiff_t stride, std::size_t n) {
  const auto at = [&](std::size_t i) {
    PyObject* o;
    std::memcpy(&o, base + static_cast<std::ptrdiff_t>(i) * stride, sizeof o);
    return o;
  };
  PyObject* first = at(0);
  if (!first) return std::nullopt;
  const bool texts = PyUnicode_CheckExact(first);
  if (!texts && !is_number(first)) return std::nullopt;
  if (texts && compat::text_ready(first) < 0) throw py::error_already_set();
  bool differ = !texts && n > 1 && is_nan(first);
  for (std::size_t i = 1; i < n; ++i) {
    PyObject* o = at(i);
    if (!o || (texts ? !PyUnicode_CheckExact(o) : !is_number(o))) return std::nullopt;
    if (differ) continue;
    if (texts) {
      if (compat::text_ready(o) < 0) throw py::error_already_set();
      differ = !same_text(first, o);
    } else if (is_nan(o)) {
      differ = true;
    } else {
      // Plain numbers compare without running any code of theirs.
      const int equal = PyObject_RichCompareBool(first, o, Py_EQ);
      if (equal < 0) throw py::error_already_set();
      differ = equal == 0;
    }
  }
  return differ;
}

// The answer for an exact one-dimensional ndarray of a dtype read here;
// nothing for anything else.
std::optional<bool> decided_here(const py::object& labels) {
  if (!is_exact_ndarray(labels)) return std::nullopt;
  const auto arr = py::reinterpret_borrow<py::array>(labels);
  if (arr.ndim() != 1) return std::nullopt;
  const py::dtype dt = arr.dtype();
  if (dt.has_fields()) return std::nullopt;
  const auto n = static_cast<std::size_t>(arr.shape(0));
  const std::ptrdiff_t stride = arr.strides(0);
  const auto width = static_cast<std::size_t>(dt.itemsize());
  const auto* base = static_cast<const unsigned char*>(arr.data());
  const bool swapped = is_byte_swapped(dt);
  switch (dt.kind()) {
    case 'O':
      if (n < 2) return false;
      return two_plain_objects(base, stride, n);
    case 'i':
    case 'u':
    case 'U':
    case 'S':
      return kernels::two_values_bytewise(base, stride, n, width);
    case 'b':
      return kernels::two_values_boolean(base, stride, n);
    case 'f':
      if (width != 4 && width != 8) return std::nullopt;
      return kernels::two_values_floating(base, stride, n, width, swapped);
    default:
      return std::nullopt;
  }
}

}  // namespace

bool more_than_one_label(const py::object& labels) {
  if (const std::optional<bool> answer = decided_here(labels)) return *answer;
  return py::len(py::module_::import("numpy").attr("unique")(labels)) > 1;
}

}  // namespace ql::split_guard
