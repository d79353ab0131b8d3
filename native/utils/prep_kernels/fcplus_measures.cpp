// The categorical check and its numeric rule, the population-statistics scan
// and the measurement and sex checks built on them.
#include <pybind11/numpy.h>

#include <cstring>
#include <vector>

#include "common/pyinterop.hpp"
#include "utils/prep_kernels/fcplus_members.hpp"
#include "utils/prep_kernels/fcplus_values.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/plain_number.hpp"

namespace ql::prep_kernels::FCplus {

namespace {

py::module_ numpy() { return py::module_::import("numpy"); }

bool equals(const py::object& value, const char* word) { return truth(rich_compare(value, py::str(word), Py_EQ)); }

py::object bool_mask(const std::vector<std::uint8_t>& keep) {
  py::array_t<bool> mask(static_cast<py::ssize_t>(keep.size()));
  if (!keep.empty()) std::memcpy(mask.mutable_data(), keep.data(), keep.size());
  return std::move(mask);
}

// np.asarray of the kept entries of an object column. Python ints (within
// int64) become an int64 array and ints mixed with floats a float64 array, as
// NumPy makes them; any other mix goes through np.asarray itself.
py::object kept_objects(const LiveObjects& objects, fcplus_interop::FoundOrNull& markers) {
  // Held: a marker comparison may replace entries in the array.
  HeldObjects kept;
  kept.reserve(static_cast<size_t>(objects.rows()));
  bool ints = true, numbers = true;
  for (py::ssize_t i = 0; i < objects.rows(); ++i) {
    const py::object entry = objects.held(i);
    PyObject* e = entry.ptr();
    if (markers.contains(e)) continue;
    kept.push_back(e);
    if (PyLong_CheckExact(e)) {
      int overflow = 0;
      PyLong_AsLongLongAndOverflow(e, &overflow);
      if (overflow) ints = numbers = false;
    } else if (PyFloat_CheckExact(e)) {
      ints = false;
    } else {
      ints = numbers = false;
    }
  }
  const auto n = static_cast<py::ssize_t>(kept.size());
  if (n > 0 && ints) {
    py::array_t<std::int64_t> out(n);
    std::int64_t* data = out.mutable_data();
    for (py::ssize_t k = 0; k < n; ++k) data[k] = PyLong_AsLongLong(kept[static_cast<size_t>(k)]);
    return std::move(out);
  }
  if (n > 0 && numbers) {
    py::array_t<double> out(n);
    double* data = out.mutable_data();
    for (py::ssize_t k = 0; k < n; ++k) {
      PyObject* e = kept[static_cast<size_t>(k)];
      data[k] = PyFloat_CheckExact(e) ? PyFloat_AS_DOUBLE(e) : static_cast<double>(PyLong_AsLongLong(e));
    }
    return std::move(out);
  }
  py::list values(n);
  for (py::ssize_t k = 0; k < n; ++k) {
    PyObject* e = kept[static_cast<size_t>(k)];
    Py_INCREF(e);
    PyList_SET_ITEM(values.ptr(), k, e);
  }
  return numpy().attr("asarray")(values);
}

// The values of y that are not missing: y[i] for every row i that is not in
// `found` (the interpreter's list membership), as an array. One-dimensional
// NumPy columns of numbers are decided by the typed loop, object columns by a
// walk over their entries; n-by-1 arrays keep their rows, as np.asarray of the
// list of rows would.
py::object kept_values(const py::object& y, const py::object& found, bool drop_nulls) {
  fcplus_interop::FoundOrNull markers(found, drop_nulls);
  if (ql::is_exact_ndarray(y)) {
    kernels::StridedView view;
    py::object read;
    if (markers.numbers_only() && fcplus_interop::typed_view(y, view, read, "biuf") &&
        (view.ndim == 1 || view.shape[1] == 1)) {
      std::vector<std::uint8_t> keep;
      check_measures::keep_mask(kernels::OwnedColumn(view), markers.numbers(), drop_nulls, keep);
      // Indexed through the interpreter: a handler run while the mask was
      // made may have resized y, which then refuses the mask.
      return y[bool_mask(keep)];
    }
    if (fcplus_interop::object_array(y)) {
      const LiveObjects objects(y);
      if (objects.ndim() == 1) return kept_objects(objects, markers);
      if (objects.cols() == 1) {
        std::vector<std::uint8_t> keep(static_cast<size_t>(objects.rows()));
        for (py::ssize_t i = 0; i < objects.rows(); ++i) keep[static_cast<size_t>(i)] = !markers.contains(objects.held(i).ptr());
        return y[bool_mask(keep)];
      }
    }
  }
  py::list kept;
  const py::ssize_t n = py::cast<py::ssize_t>(y.attr("shape")[py::int_(0)]);
  fcplus_interop::NullTest null;
  for (py::ssize_t i = 0; i < n; ++i) {
    py::object e = y[py::int_(i)];
    if (markers.contains(e.ptr())) continue;
    // A row of an n-by-1 array is a one-entry array: its entry decides
    // whether it is a null, as in the one-dimensional column.
    if (drop_nulls && py::isinstance<py::array>(e) && py::reinterpret_borrow<py::array>(e).size() == 1 &&
        null(py::object(e.attr("ravel")()[py::int_(0)]).ptr()))
      continue;
    kept.append(e);
  }
  return numpy().attr("asarray")(kept);
}

// --- check_statistics ---

struct Statistics {
  py::object mean, std, min, max, num_stds;
};

py::object binary(PyObject* (*op)(PyObject*, PyObject*), const py::handle& a, const py::handle& b) {
  PyObject* r = op(a.ptr(), b.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

bool value_fails(const py::object& v, const Statistics& s) {
  py::object distance = binary(PyNumber_Subtract, v, s.mean);
  PyObject* a = PyNumber_Absolute(distance.ptr());
  if (!a) throw py::error_already_set();
  py::object magnitude = py::reinterpret_steal<py::object>(a);
  if (truth(rich_compare(magnitude, binary(PyNumber_Multiply, s.num_stds, s.std), Py_GT))) return true;
  if (truth(rich_compare(v, s.max, Py_GT))) return true;
  return truth(rich_compare(v, s.min, Py_LT));
}

// One factor, value by value through the interpreter (any element type).
bool scan_with_interpreter(const py::object& X, const py::object& factor, const Statistics& s) {
  if (truth(rich_compare(X.attr("ndim"), py::int_(1), Py_EQ))) {
    const py::ssize_t n = py::cast<py::ssize_t>(X.attr("shape")[py::int_(0)]);
    for (py::ssize_t i = 0; i < n; ++i)
      if (value_fails(binary(PyNumber_Multiply, factor, X[py::int_(i)]), s)) return false;
    return true;
  }
  const py::ssize_t rows = py::cast<py::ssize_t>(X.attr("shape")[py::int_(0)]);
  for (py::ssize_t i = 0; i < rows; ++i) {
    const py::ssize_t cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    for (py::ssize_t j = 0; j < cols; ++j)
      if (value_fails(binary(PyNumber_Multiply, factor, X[py::make_tuple(i, j)]), s)) return false;
  }
  return true;
}

// One factor over the buffer: typed NumPy values, or Python numbers in an
// object array; Unsupported hands the factor to the interpreter.
// `bools`: a bool factor keeps a NumPy value's own type, and that type minus
// a bool mean stays in it (it wraps, rounds, or is refused for NumPy bools);
// the interpreter computes those.
check_measures::Scan scan_natively(const py::object& X, const check_measures::StatArgs& args, bool bools) {
  if (!ql::is_exact_ndarray(X)) return check_measures::Scan::Unsupported;
  kernels::StridedView view;
  py::object read;
  if (fcplus_interop::typed_view(X, view, read, "biuf")) {
    if (bools) return check_measures::Scan::Unsupported;
    return check_measures::scan_statistics(view, args);
  }
  if (!fcplus_interop::object_array(X)) return check_measures::Scan::Unsupported;
  const LiveObjects objects(X);
  for (py::ssize_t i = 0; i < objects.rows(); ++i) {
    for (py::ssize_t j = 0; j < objects.cols(); ++j) {
      kernels::Num x;
      if (!python_number(objects.held(i, j).ptr(), x)) return check_measures::Scan::Unsupported;
      const check_measures::Scan one = check_measures::stat_value(x, args, true);
      if (one != check_measures::Scan::Pass) return one;
    }
  }
  return check_measures::Scan::Pass;
}

py::object statistics_of(const py::object& dfc, double mean, double std, const py::object& min, const py::object& max,
                         int num_stds, py::list factors) {
  return fcplus_interop::fcplus().attr("check_statistics")(dfc, py::float_(mean), py::float_(std), min, max,
                                                           py::int_(num_stds), factors);
}

}  // namespace

py::object is_num_column_categorical(const py::object& dfc, const py::object& uni_max, const py::object& uni_ratio) {
  py::ssize_t distinct;
  try {
    distinct = fcplus_interop::distinct_count(dfc, false);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    ql::print(py::str("exception ") + py::str(e.value()));
    ql::print(py::type::handle_of(dfc));
    ql::print(dfc);
    // A NumPy array has no isnull(): pandas' own null test shows the same,
    // handed the array in native byte order (it misreads a byte-swapped NaT).
    try {
      if (py::hasattr(dfc, "isnull")) ql::print(dfc.attr("isnull")().attr("any")());
      else ql::print(py::module_::import("pandas").attr("isnull")(native_byte_order(dfc)).attr("any")());
    } catch (py::error_already_set& shown) {
      if (!shown.matches(PyExc_Exception)) throw;
    }
    throw;
  }
  const py::ssize_t rows = static_cast<py::ssize_t>(py::len(dfc));
  if (rows == 0) raise(PyExc_ZeroDivisionError, "float division");
  const double ratio = static_cast<double>(distinct) / static_cast<double>(rows);
  if (truth(rich_compare(py::int_(distinct), uni_max, Py_LT))) {
    py::object below = rich_compare(py::float_(ratio), uni_ratio, Py_LT);
    if (truth(below)) return below;
  }
  if (distinct == 2) return py::bool_(true);
  return py::bool_(distinct <= 4 && rows <= 29);
}

py::object is_column_categorical(const py::object& y, const py::object& given) {
  py::object markers = fcplus_interop::default_markers(given);
  auto [found, kind] = fcplus_interop::whatis(y, markers);
  py::object answer = py::bool_(false);
  if (equals(kind, "int_str") || equals(kind, "char_str")) answer = py::bool_(true);
  if (equals(kind, "int_num") || equals(kind, "float_int_num")) {
    py::object values = y;
    if (truth(found)) {
      // A null entry is never a category once a null marker is in force,
      // although NaN equals no marker.
      const bool drop_nulls = fcplus_interop::holds_null(found) || fcplus_interop::holds_null(markers);
      values = kept_values(y, found, drop_nulls);
    }
    answer = fcplus_interop::fcplus().attr("is_num_column_categorical")(values, py::arg("uni_max") = 100,
                                                                        py::arg("uni_ratio") = 0.1);
  }
  return answer;
}

bool check_statistics(const py::object& dfc, const py::object& mean_value, const py::object& std_value,
                      const py::object& min_value, const py::object& max_value, const py::object& num_stds,
                      const py::object& unit_factors_list) {
  py::object X = dfc.attr("values");
  const Statistics stats{mean_value, std_value, min_value, max_value, num_stds};

  // The band is the interpreter's product; statistics that are not plain
  // numbers leave every factor to the interpreter.
  check_measures::StatArgs args;
  bool native = python_number(mean_value.ptr(), args.mean) && python_number(min_value.ptr(), args.min) &&
                python_number(max_value.ptr(), args.max);
  if (native) {
    PyObject* band = PyNumber_Multiply(num_stds.ptr(), std_value.ptr());
    if (!band) {
      PyErr_Clear();
      native = false;
    } else {
      py::object owned = py::reinterpret_steal<py::object>(band);
      native = python_number(owned.ptr(), args.band);
    }
  }

  for (py::handle f : unit_factors_list) {
    py::object factor = py::reinterpret_borrow<py::object>(f);
    check_measures::Scan scan = check_measures::Scan::Unsupported;
    if (native && python_number(factor.ptr(), args.factor))
      scan = scan_natively(X, args, PyBool_Check(factor.ptr()) && PyBool_Check(mean_value.ptr()));
    const bool passed = scan == check_measures::Scan::Unsupported ? scan_with_interpreter(X, factor, stats)
                                                                  : scan == check_measures::Scan::Pass;
    if (passed) return true;
  }
  return false;
}

// Pounds and inches: the second factor converts kilograms to pounds and
// centimetres to inches, so metric columns are recognised too.
py::object is_column_weight(const py::object& dfc) {
  if (first_value_is_text(dfc)) return py::bool_(false);
  py::list factors;
  factors.append(py::int_(1));
  factors.append(py::float_(1 / 0.453592));
  return statistics_of(dfc, 177.9, 40.9, py::int_(102), py::int_(300), 3, factors);
}

py::object is_column_height(const py::object& dfc) {
  if (first_value_is_text(dfc)) return py::bool_(false);
  py::list factors;
  factors.append(py::int_(1));
  factors.append(py::float_(1 / 2.54));
  return statistics_of(dfc, 66.4, 3.9250000000000003, py::float_(21.49), py::float_(107.08), 3, factors);
}

py::object is_column_age(const py::object& dfc, const py::object& given) {
  py::object markers = fcplus_interop::default_markers(given);
  py::object first_row = dfc.attr("values")[py::int_(0)];
  auto [found, kind] = fcplus_interop::whatis(first_row, markers);
  if (first_value_is_text(dfc)) return py::bool_(false);
  if (truth(rich_compare(kind, py::str("int_num"), Py_NE))) return py::bool_(false);
  py::list factors;
  factors.append(py::int_(1));
  return fcplus_interop::fcplus().attr("check_statistics")(dfc, py::int_(40), py::int_(20), py::int_(0), py::int_(100),
                                                           py::int_(2), factors);
}

// Two labels of one pair, {male, female} or {m, f}, in any order and case,
// read from the frame's first column whatever its label.
py::object is_column_sex(const py::object& dfc) {
  if (!first_value_is_text(dfc)) return py::bool_(false);
  py::object all = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
  py::object uni = dfc.attr("iloc")[py::make_tuple(all, 0)].attr("unique")();
  if (py::len(uni) != 2) return py::bool_(false);
  auto lower = [&](int k) { return uni[py::int_(k)].attr("lower")(); };
  const char* pairs[][2] = {{"male", "female"}, {"m", "f"}};
  for (const auto& pair : pairs) {
    if (equals(lower(0), pair[0]) && equals(lower(1), pair[1])) return py::bool_(true);
    if (equals(lower(1), pair[0]) && equals(lower(0), pair[1])) return py::bool_(true);
  }
  return py::bool_(false);
}

}  // namespace ql::prep_kernels::FCplus
