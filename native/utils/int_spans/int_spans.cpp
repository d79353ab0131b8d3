#include "utils/int_spans/int_spans.hpp"

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "kernels/exact_number.hpp"
#include "kernels/uniform_integers.hpp"

#include <cstdint>

namespace ql::int_spans {

namespace {

constexpr std::int64_t kBoundLimit = std::int64_t(1) << 50;
constexpr std::int64_t kSizeLimit = kernels::kExactIntLimit;

// An exact int (not bool, not a NumPy integer) small enough that every
// intermediate value stays exact in a double.
bool small_exact_int(const py::handle& v, std::int64_t limit, std::int64_t& out) {
  if (!PyLong_CheckExact(v.ptr())) return false;
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
  if (overflow != 0 || value < -limit || value > limit) return false;
  out = value;
  return true;
}

// A nonzero exact int or float that converts to double without rounding, so that
// the double division below is the interpreter's true division.
bool plain_size(const py::handle& v, double& out) {
  std::int64_t as_int = 0;
  if (small_exact_int(v, kSizeLimit, as_int)) {
    out = static_cast<double>(as_int);
  } else if (PyFloat_CheckExact(v.ptr())) {
    out = PyFloat_AS_DOUBLE(v.ptr());
  } else {
    return false;
  }
  return out != 0.0;  // the interpreter words the division by zero
}

[[noreturn]] void empty_range() { raise(PyExc_IndexError, compat::list_index_out_of_range()); }

// The same steps on arbitrary numbers, through the interpreter's arithmetic.
py::list uniform_integers_general(const py::object& rmin, const py::object& rmax, const py::object& size) {
  py::module_ builtins = py::module_::import("builtins");
  py::object width = py::reinterpret_steal<py::object>(PyNumber_Add(py::int_(2).ptr(), rmax.ptr()));
  if (!width) throw py::error_already_set();
  width = py::reinterpret_steal<py::object>(PyNumber_Subtract(width.ptr(), rmin.ptr()));
  if (!width) throw py::error_already_set();
  py::object quotient = py::reinterpret_steal<py::object>(PyNumber_TrueDivide(width.ptr(), size.ptr()));
  if (!quotient) throw py::error_already_set();
  py::object step = builtins.attr("round")(quotient);
  if (truth(rich_compare(step, py::int_(0), Py_EQ))) step = py::int_(1);
  py::object stop = py::reinterpret_steal<py::object>(PyNumber_Add(rmax.ptr(), py::int_(1).ptr()));
  if (!stop) throw py::error_already_set();
  py::list out;
  out.attr("extend")(builtins.attr("range")(rmin, stop, step));
  if (out.empty()) empty_range();
  py::object last = out[out.size() - 1];
  if (truth(rich_compare(last, rmax, Py_NE))) out.append(rmax);
  return out;
}

}  // namespace

py::list uniform_integers(py::object rmin, py::object rmax, py::object size) {
  std::int64_t lo = 0, hi = 0, step = 0;
  double wanted = 0.0;
  if (!small_exact_int(rmin, kBoundLimit, lo) || !small_exact_int(rmax, kBoundLimit, hi) ||
      !plain_size(size, wanted) || !kernels::uniform_integers_step(lo, hi, wanted, step))
    return uniform_integers_general(rmin, rmax, size);
  const std::int64_t count = kernels::uniform_integers_count(lo, hi, step);
  if (count == 0) empty_range();
  const std::int64_t last = lo + (count - 1) * step;
  const Py_ssize_t n = static_cast<Py_ssize_t>(count + (last != hi ? 1 : 0));
  py::list out = py::reinterpret_steal<py::list>(PyList_New(n));
  if (!out) throw py::error_already_set();
  for (Py_ssize_t i = 0; i < n; ++i) {
    const std::int64_t value = i < count ? lo + i * step : hi;
    PyObject* item = PyLong_FromLongLong(value);
    if (!item) throw py::error_already_set();  // the list owns the slots filled so far
    PyList_SET_ITEM(out.ptr(), i, item);
  }
  return out;
}

}  // namespace ql::int_spans
