// is_all_missing: whether every value of a column is one of the bad values,
// NaN matching NaN. Columns of float64, integer, boolean and object arrays
// are scanned here; anything else goes through NumPy as the test defines it.
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include <pybind11/numpy.h>

#include "transformers/exportable/all_missing_kernel.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

#include "common/live_objects.hpp"
#include "common/pyinterop.hpp"

namespace ql::exportable {

namespace {

using kernel::Num;

// A Python int that fits in int64, or nothing.
bool small_int(PyObject* o, std::int64_t& out) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (overflow) return false;
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  out = v;
  return true;
}

// The exact float, int and bool objects, as the numbers NumPy makes of them.
bool exact_number(PyObject* o, Num& out) {
  if (PyFloat_CheckExact(o)) {
    out = Num::of_double(PyFloat_AS_DOUBLE(o));
    return true;
  }
  if (PyBool_Check(o)) {
    out = Num::of_int(o == Py_True ? 1 : 0);
    return true;
  }
  std::int64_t v;
  if (PyLong_CheckExact(o) && small_int(o, v)) {
    out = Num::of_int(v);
    return true;
  }
  return false;
}

// [v for v in bad_vals if not np.isnan(v)]
std::vector<py::object> without_nan(const py::object& bad_vals, const py::object& isnan) {
  std::vector<py::object> kept;
  for (py::handle v : bad_vals) {
    Num n;
    bool is_nan = exact_number(v.ptr(), n) ? (!n.is_int && std::isnan(n.d)) : truth(isnan(v));
    if (!is_nan) kept.push_back(py::reinterpret_borrow<py::object>(v));
  }
  return kept;
}

// The bad values as NumPy holds them in np.asarray(std_bad): one float among
// them makes all of them float64. False when one is not a plain number.
bool numeric_set(const std::vector<py::object>& values, std::vector<Num>& out) {
  bool any_float = false;
  for (const py::object& v : values) {
    Num n;
    if (!exact_number(v.ptr(), n)) return false;
    any_float = any_float || !n.is_int;
    out.push_back(n);
  }
  if (any_float)
    for (Num& n : out) n = Num::of_double(n.as_double());
  return true;
}

// A one-dimensional array of a dtype scanned here, read where it lies: a
// byte-swapped one (`swapped`) entry by entry, each one's bytes reversed, so
// that a scan that stops at its first entry reads that entry alone.
struct Column {
  const char* data = nullptr;
  std::ptrdiff_t stride = 0;
  std::ptrdiff_t size = 0;
  char kind = 0;
  std::ptrdiff_t itemsize = 0;
  bool swapped = false;
};

// `x` itself, described in `c`, when it is a column scanned here.
bool as_column(const py::object& x, Column& c) {
  if (!py::isinstance<py::array>(x)) return false;
  py::array arr = py::reinterpret_borrow<py::array>(x);
  if (arr.ndim() != 1) return false;
  const py::dtype dt = arr.dtype();
  c.kind = dt.kind();
  c.itemsize = arr.itemsize();
  const bool scanned = (c.kind == 'f' && c.itemsize == 8) || c.kind == 'i' || c.kind == 'b' || c.kind == 'O' ||
                       (c.kind == 'u' && c.itemsize <= 4);
  if (!scanned) return false;
  c.swapped = is_byte_swapped(dt);
  c.data = static_cast<const char*>(arr.data());
  c.stride = arr.strides(0);
  c.size = arr.shape(0);
  return true;
}

// Typed buffers; `with_nan` lets NaN pass as a bad value.
bool scan_typed(const Column& c, const std::vector<Num>& bad, bool with_nan) {
  using namespace kernel;
  auto run = [&](auto tag) {
    using T = decltype(tag);
    auto in_order = [&](auto swapped) {
      constexpr bool S = decltype(swapped)::value;
      return with_nan ? all_nan_or_in<T, S>(c.data, c.stride, c.size, bad) : all_in<T, S>(c.data, c.stride, c.size, bad);
    };
    return c.swapped ? in_order(std::true_type{}) : in_order(std::false_type{});
  };
  switch (c.kind) {
    case 'f': return run(double{});
    case 'b': return run(bool{});
    case 'u':
      if (c.itemsize == 1) return run(std::uint8_t{});
      if (c.itemsize == 2) return run(std::uint16_t{});
      return run(std::uint32_t{});
    default:
      if (c.itemsize == 1) return run(std::int8_t{});
      if (c.itemsize == 2) return run(std::int16_t{});
      if (c.itemsize == 4) return run(std::int32_t{});
      return run(std::int64_t{});
  }
}

PyObject* object_at(const Column& c, std::ptrdiff_t k) {
  PyObject* o;
  std::memcpy(&o, c.data + c.stride * k, sizeof(PyObject*));
  return o ? o : Py_None;
}

py::object np_bool(bool value) { return globals("np").attr("bool_")(value); }

// np.all(np.isin(x, std_bad)) over an object column: texts and None equal
// no number; other objects are left to NumPy (returns false then).
bool scan_objects_plain(const Column& c, const std::vector<Num>& bad, bool& result) {
  // An int object meets a float bad value through the interpreter's exact
  // comparison, which a double cannot give beyond 2**53: NumPy decides those.
  const bool float_bad = !bad.empty() && !bad.front().is_int;
  bool all = true;
  for (std::ptrdiff_t k = 0; k < c.size; ++k) {
    PyObject* o = object_at(c, k);
    Num n;
    if (exact_number(o, n)) {
      if (float_bad && n.is_int && (n.i > kernels::kExactIntLimit || n.i < -kernels::kExactIntLimit)) return false;
      if (all && !kernel::in_set(n, bad)) all = false;
    } else if (PyUnicode_CheckExact(o) || o == Py_None) {
      all = false;
    } else {
      return false;
    }
  }
  result = all;
  return true;
}

// The NaN path value by value: float(v) for every value, in order (its errors
// are the caller's), NaN passes, any other value must be one of `bad`. Once a
// value has failed, the answer is known and only the conversions (and their
// errors) remain; numbers and texts against numeric bad values are decided
// here, other values by NumPy's own membership test.
class NanPath {
 public:
  NanPath(const std::vector<py::object>& std_bad, bool numeric, const std::vector<Num>& bad)
      : numeric_(numeric), bad_(bad) {
    for (const py::object& v : std_bad) std_bad_list_.append(v);
    isin_ = globals("np").attr("isin");
  }

  void visit(PyObject* v) {
    Num n;
    if (exact_number(v, n)) {
      if (!n.is_int && std::isnan(n.d)) return;
      if (numeric_) {
        if (all_ && !kernel::in_set(n, bad_)) all_ = false;
        return;
      }
    } else {
      PyObject* f = PyNumber_Float(v);
      if (!f) throw py::error_already_set();
      double d = PyFloat_AS_DOUBLE(f);
      Py_DECREF(f);
      if (std::isnan(d)) return;
      // NumPy finds no text among numbers (a text never equals one).
      if (numeric_ && PyUnicode_CheckExact(v)) {
        all_ = false;
        return;
      }
    }
    if (!all_) return;
    py::handle value(v);
    if (!truth(isin_(value, std_bad_list_))) all_ = false;
  }

  bool result() const { return all_; }

 private:
  bool numeric_;
  const std::vector<Num>& bad_;
  py::list std_bad_list_;
  py::object isin_;
  bool all_ = true;
};

}  // namespace

py::object is_all_missing(const py::object& x, const py::object& bad_vals) {
  py::object np = globals("np");
  py::object isnan = np.attr("isnan");
  py::object bad = bad_vals;
  std::vector<py::object> std_bad;
  try {
    std_bad = without_nan(bad, isnan);
  } catch (py::error_already_set&) {
    // A single bad value, or one that NumPy cannot test for NaN: taken as a
    // one-element list, and this time a failure is the caller's.
    py::list wrapped;
    wrapped.append(bad_vals);
    bad = wrapped;
    std_bad = without_nan(bad, isnan);
  }
  const size_t n_bad = py::len(bad);
  if (assertions_on()) ql::py_assert(n_bad <= std_bad.size() + 1);
  const bool test_nan = std_bad.size() < n_bad;

  std::vector<Num> bad_nums;
  const bool numeric = numeric_set(std_bad, bad_nums);
  Column c;
  const bool column = as_column(x, c);

  if (!test_nan) {
    if (numeric && column) {
      if (c.kind != 'O') return np_bool(scan_typed(c, bad_nums, false));
      bool result;
      if (scan_objects_plain(c, bad_nums, result)) return np_bool(result);
    }
    py::list std_bad_list;
    for (const py::object& v : std_bad) std_bad_list.append(v);
    // Held: NumPy compares the column's objects without holding them.
    const EntriesHeld held = entries_held(x);
    return np.attr("all")(np.attr("isin")(held.values(), std_bad_list));
  }

  if (numeric && column && c.kind != 'O') return np_bool(scan_typed(c, bad_nums, true));
  NanPath path(std_bad, numeric, bad_nums);
  if (column && c.kind == 'O') {
    // A value's own __float__ may replace it in the column, or resize the
    // column: each is read, and held, where the column then holds it.
    const LiveObjects values(x);
    for (std::ptrdiff_t k = 0; k < values.rows(); ++k) path.visit(values.held(k).ptr());
  } else {
    for (py::handle v : x) path.visit(v.ptr());
  }
  return np_bool(path.result());
}

}  // namespace ql::exportable
