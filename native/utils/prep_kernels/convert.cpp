// Conversions of a column's element type: number texts to floats, booleans to
// floats, 64- to 32-bit floats, numbers to texts; the integer-text test.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "common/pyinterop.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/list_membership.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/text_access.hpp"

namespace ql::prep_kernels {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

py::object markers_or_empty(Obj m) { return m.is_none() ? py::object(py::list()) : m; }

// The two lines printed for a value that does not convert: the conversion's
// own error text, then the value.
void report_refused(PyObject* x) {
  PyObject* r = PyNumber_Float(x);
  if (r) {  // converts after all (a value whose test and conversion disagree)
    Py_DECREF(r);
    return;
  }
  py::error_already_set e;
  if (!e.matches(PyExc_Exception)) throw e;
  ql::print(py::str(e.value()));
  ql::print(py::str("Setting value ") + py::str(py::handle(x)) + py::str(" to NaN"));
}

// One entry of a number-text column: its float, or NaN for a marker or a
// value that does not convert (after the two printed lines).
double floatstr_entry(PyObject* x, const ListMembership& markers) {
  const int member = markers.contains(x);
  if (member < 0) throw py::error_already_set();
  if (member) return kNaN;
  if (PyUnicode_CheckExact(x)) {
    switch (float_text_of(x)) {
      case text::Verdict::Yes: return float_value_of(x);
      case text::Verdict::No: report_refused(x); return kNaN;
      case text::Verdict::Undecided: break;
    }
  } else if (PyFloat_CheckExact(x)) {
    return PyFloat_AS_DOUBLE(x);
  }
  py::object value = py::reinterpret_borrow<py::object>(x);
  if (isfloat(value)) {
    // Converted as NumPy's cast to float64 converts an object.
    py::object f = py::reinterpret_steal<py::object>(PyNumber_Float(x));
    if (!f) throw py::error_already_set();
    return PyFloat_AsDouble(f.ptr());
  }
  report_refused(x);
  return kNaN;
}

// The entry at position i of a typed buffer as the interpreter's number.
double typed_number(const View& v, std::ptrdiff_t i) {
  switch (v.kind) {
    case 'b': return v.at<std::uint8_t>(i) ? 1.0 : 0.0;
    case 'f': return v.itemsize == 4 ? static_cast<double>(v.at<float>(i)) : v.at<double>(i);
    case 'i':
      switch (v.itemsize) {
        case 1: return v.at<std::int8_t>(i);
        case 2: return v.at<std::int16_t>(i);
        case 4: return v.at<std::int32_t>(i);
        default: return static_cast<double>(v.at<std::int64_t>(i));
      }
    default:
      switch (v.itemsize) {
        case 1: return v.at<std::uint8_t>(i);
        case 2: return v.at<std::uint16_t>(i);
        case 4: return v.at<std::uint32_t>(i);
        default: return static_cast<double>(v.at<std::uint64_t>(i));
      }
  }
}

bool typed_numbers(const View& v) {
  switch (v.kind) {
    case 'b': return true;
    case 'f': return v.itemsize == 4 || v.itemsize == 8;
    case 'i':
    case 'u': return v.itemsize <= 4 || v.itemsize == 8;
    default: return false;
  }
}

// The entry at position i of an integer or boolean buffer as the
// interpreter's integer (a boolean as True/False).
py::object typed_integer(const View& v, std::ptrdiff_t i) {
  switch (v.kind) {
    case 'b': return py::bool_(v.at<std::uint8_t>(i) != 0);
    case 'i':
      switch (v.itemsize) {
        case 1: return py::int_(v.at<std::int8_t>(i));
        case 2: return py::int_(v.at<std::int16_t>(i));
        case 4: return py::int_(v.at<std::int32_t>(i));
        default: return py::int_(v.at<std::int64_t>(i));
      }
    default:
      switch (v.itemsize) {
        case 1: return py::int_(v.at<std::uint8_t>(i));
        case 2: return py::int_(v.at<std::uint16_t>(i));
        case 4: return py::int_(v.at<std::uint32_t>(i));
        default: return py::int_(v.at<std::uint64_t>(i));
      }
  }
}

}  // namespace

py::object numpy_floatstr2float(Obj X_in, Obj missing_values_reference_list) {
  py::object refs = markers_or_empty(missing_values_reference_list);
  // The result is a new array: a byte-swapped column is read in native order.
  const py::object X = native_byte_order(X_in);
  View v;
  if (view_of(X, v) && v.ndim == 1) {
    const std::ptrdiff_t n = v.shape[0];
    if (v.kind == 'O' || v.kind == 'U') {
      ListMembership markers(refs);
      py::array out = new_array("float64", n);
      double* y = static_cast<double*>(out.mutable_data());
      // An entry's (or a marker's) comparison and conversion run their own
      // code, which may resize X: entries are read from X as it then stands.
      std::optional<LiveObjects> entries;
      if (v.kind == 'O') entries.emplace(X);
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (entries) {
          y[i] = floatstr_entry(entries->held(i).ptr(), markers);
        } else {
          // A text column's entries are NumPy texts; a refused entry becomes
          // NaN here rather than the text "nan" cut to the column's width.
          py::object x = X[py::int_(i)];
          const int member = markers.contains(x.ptr());
          if (member < 0) throw py::error_already_set();
          y[i] = member ? kNaN : floatstr_entry(py::str(x).ptr(), markers);
        }
      }
      return out;
    }
    if (typed_numbers(v)) {
      // Numbers convert as they are; a number equal to a marker gives NaN
      // (an integer column included, which cannot hold NaN itself).
      ListMembership markers(refs);
      py::array out = new_array("float64", n);
      double* y = static_cast<double*>(out.mutable_data());
      // A marker's comparison runs its own code, which may resize X: the
      // numbers are read from a private copy.
      const kernels::OwnedColumn copy(v.strided());
      const View numbers = View::of(copy.view());
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double d = typed_number(numbers, i);
        py::object probe;
        int member;
        if (v.kind != 'f') {
          probe = typed_integer(numbers, i);
          member = markers.contains(probe.ptr());
        } else {
          probe = py::reinterpret_steal<py::object>(PyFloat_FromDouble(d));
          member = std::isnan(d) ? 0 : markers.contains(probe.ptr());
        }
        if (member < 0) throw py::error_already_set();
        y[i] = member ? kNaN : d;
      }
      return out;
    }
  }

  // Anything else, step by step through the interpreter.
  py::object Y = X.attr("copy")();
  const long n = X.attr("shape")[py::int_(0)].cast<long>();
  for (long i = 0; i < n; ++i) {
    py::object x = X[py::int_(i)];
    const int member = PySequence_Contains(refs.ptr(), x.ptr());
    if (member < 0) throw py::error_already_set();
    if (member) {
      Y[py::int_(i)] = nan_value();
      continue;
    }
    if (isfloat(x)) continue;
    PyObject* f = PyNumber_Float(x.ptr());
    if (f) {
      Y[py::int_(i)] = py::reinterpret_steal<py::object>(f);
      continue;
    }
    py::error_already_set e;
    if (!e.matches(PyExc_Exception)) throw e;
    Y[py::int_(i)] = nan_value();
    ql::print(py::str(e.value()));
    ql::print(py::str("Setting value ") + py::str(x) + py::str(" to NaN"));
  }
  return Y.attr("astype")(py::module_::import("builtins").attr("float"));
}

py::object numpy_boolean2float(Obj X, Obj missing_values_reference_list) {
  if (!py::object(X.attr("dtype")).equal(py::str("bool"))) return X;
  py::object Y = X.attr("astype")(py::module_::import("builtins").attr("float"));
  if (!missing_values_reference_list.is_none()) {
    py::object mask = numpy_isin(X, missing_values_reference_list, py::bool_(false));
    Y.attr("__setitem__")(mask, nan_value());
  }
  return Y;
}

py::object convert_float32(Obj X, Obj force_flag) {
  // 64-bit floats in either byte order.
  py::object dtype = X.attr("dtype");
  const bool float64 = py::object(dtype.attr("kind")).equal(py::str("f")) && py::object(dtype.attr("itemsize")).equal(py::int_(8));
  if (float64 || truth(force_flag)) return X.attr("astype")("float32");
  return X;
}

namespace {

// The text an entry becomes on the element-wise path, or a null pointer for
// a text (left as it is).
py::object float2str_entry(PyObject* x) {
  if (PyUnicode_Check(x)) return py::object();
  if (scalar_isnull(x)) return py::str("?");
  if (PyFloat_Check(x)) {
    const double d = PyFloat_AsDouble(x);
    if (std::isfinite(d) && std::floor(d) == d) {
      py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Long(x));
      if (!as_int) throw py::error_already_set();
      return py::str(as_int);
    }
  }
  return py::str(py::handle(x));
}

}  // namespace

py::object numpy_column_float2str(Obj X, Obj fast_conversion_flag) {
  if (truth(fast_conversion_flag)) return X.attr("astype")(py::module_::import("builtins").attr("str"));
  View v;
  if (view_of(X, v) && v.writeable && v.ndim == 1 && v.kind == 'O') {
    // An entry's null test and text run its own code, which may resize X:
    // each entry is read and written where X then holds it.
    LiveObjects entries(X);
    for (std::ptrdiff_t i = 0; i < entries.rows(); ++i) {
      py::object t = float2str_entry(entries.held(i).ptr());
      if (t) entries.replace(i, 0, std::move(t));
    }
    return X;
  }
  const long n = X.attr("shape")[py::int_(0)].cast<long>();
  for (long i = 0; i < n; ++i) {
    py::object x = X[py::int_(i)];
    py::object t = float2str_entry(x.ptr());
    if (t) X[py::int_(i)] = t;
  }
  return X;
}

bool numpy_isintstr(Obj X, Obj missing_values_reference_list) {
  py::object refs = markers_or_empty(missing_values_reference_list);
  ListMembership markers(refs);
  bool all_int = true;
  View v;
  // An entry's comparison and conversion run its own code, which may resize
  // X: entries are read from X as it then stands.
  std::optional<LiveObjects> entries;
  if (view_of(X, v) && v.ndim == 1 && v.kind == 'O') entries.emplace(X);
  const long n = entries ? static_cast<long>(entries->rows()) : X.attr("shape")[py::int_(0)].cast<long>();
  for (long i = 0; i < n; ++i) {
    py::object x = entries ? entries->held(i) : py::object(X[py::int_(i)]);
    const int member = markers.contains(x.ptr());
    if (member < 0) throw py::error_already_set();
    if (member) continue;
    if (!isint(x)) all_int = false;  // the walk goes on: a later entry may still raise
  }
  return all_int;
}

}  // namespace ql::prep_kernels
