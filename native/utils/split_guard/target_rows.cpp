// The rows whose target is missing or takes listed values: indicators in
// three forms, and the split of the target (and features) into those rows
// and the others, with their positions.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "common/argcheck.hpp"
#include "common/float_markers.hpp"
#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "kernels/marked_rows.hpp"
#include "kernels/true_rows.hpp"
#include "utils/split_guard/split_guard.hpp"

namespace ql::split_guard {

namespace {

py::module_ np() { return py::module_::import("numpy"); }

bool is_instance(const py::handle& obj, const char* module, const char* name) {
  return py::isinstance(obj, py::module_::import(module).attr(name));
}
bool is_series(const py::handle& obj) { return is_instance(obj, "pandas", "Series"); }
bool is_frame(const py::handle& obj) { return is_instance(obj, "pandas", "DataFrame"); }

// A list of `count` ints, made of the values `each` hands its function in
// turn: the list has its length from the start and is filled in place.
template <class Each>
py::list int_list(std::size_t count, Each each) {
  py::list out(count);
  Py_ssize_t i = 0;
  each([&](std::ptrdiff_t value) {
    PyObject* v = PyLong_FromSsize_t(value);
    if (!v) throw py::error_already_set();
    PyList_SET_ITEM(out.ptr(), i++, v);
  });
  return out;
}

py::list int_list(const std::vector<std::ptrdiff_t>& values) {
  return int_list(values.size(), [&](auto f) {
    for (std::ptrdiff_t v : values) f(v);
  });
}

py::list int_list(const kernels::RowPositions& rows) {
  return int_list(rows.size(), [&](auto f) { rows.each(f); });
}

py::list all_positions(std::size_t n) {
  std::vector<std::ptrdiff_t> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = static_cast<std::ptrdiff_t>(i);
  return int_list(rows);
}

// A boolean NumPy array of at least one dimension, or nothing.
bool is_bool_array(const py::handle& mask) {
  if (!py::isinstance<py::array>(mask)) return false;
  auto arr = py::reinterpret_borrow<py::array>(mask);
  return arr.ndim() >= 1 && arr.dtype().kind() == 'b' && arr.itemsize() == 1;
}

// The positions NumPy's where(mask)[0] gives, as plain integers.
py::list true_positions(const py::object& mask) {
  if (!is_bool_array(mask)) return np().attr("where")(mask)[py::int_(0)].attr("tolist")();
  auto arr = py::reinterpret_borrow<py::array>(mask);
  std::vector<std::ptrdiff_t> shape(arr.shape(), arr.shape() + arr.ndim());
  std::vector<std::ptrdiff_t> strides(arr.strides(), arr.strides() + arr.ndim());
  return int_list(kernels::true_rows(static_cast<const std::uint8_t*>(arr.data()), static_cast<int>(arr.ndim()),
                                     shape.data(), strides.data()));
}

// A zero per row with a one where the one-dimensional mask holds.
py::list row_flags(const py::object& mask, std::size_t n) {
  if (is_bool_array(mask)) {
    auto arr = py::reinterpret_borrow<py::array>(mask);
    if (arr.ndim() == 1 && static_cast<std::size_t>(arr.shape(0)) == n) {
      std::vector<std::ptrdiff_t> shape{arr.shape(0)}, strides{arr.strides(0)};
      std::vector<std::ptrdiff_t> flags(n, 0);
      kernels::true_rows(static_cast<const std::uint8_t*>(arr.data()), 1, shape.data(), strides.data())
          .each([&](std::ptrdiff_t r) { flags[static_cast<std::size_t>(r)] = 1; });
      return int_list(flags);
    }
  }
  // Other shapes: NumPy's own indexing decides (a mask that does not fit the
  // vector raises its IndexError).
  py::object flags = np().attr("zeros")(n, py::arg("dtype") = np().attr("int64"));
  flags[mask] = 1;
  return flags.attr("tolist")();
}

// The rows of the target at the given positions: a series by position,
// anything else by NumPy-style indexing with the list.
py::object target_rows(const py::object& y, const py::list& positions) {
  if (is_series(y)) return y.attr("iloc")[positions];
  return y[positions];
}

py::object feature_rows(const py::object& X, const py::list& positions) {
  return X[py::make_tuple(positions, py::slice(py::none(), py::none(), py::none()))];
}

std::size_t row_count(const py::object& y) { return py::cast<std::size_t>(y.attr("shape")[py::int_(0)]); }

bool equals(const py::object& a, const char* text) { return truth(rich_compare(a, py::str(text), Py_EQ)); }

// A float column that the float kernel's marks read in place of
// prep_kernels' own numpy_compute_missing_indicator(values, markers): an
// ndarray itself, one-dimensional or of one column, with entries, and
// markers that are plain numbers, nulls and texts. The mask of the entries
// that match one of them is that call's first result, whichever markers
// occur (all false when none does). Nothing for any other values or
// markers, nor when the module's name is bound to another function than
// prep_kernels' own.
struct FloatTarget {
  py::array column;
  kernels::FloatMarks marks;
  std::size_t rows() const { return static_cast<std::size_t>(column.shape(0)); }
  const char* data() const { return static_cast<const char*>(column.data()); }
  std::ptrdiff_t stride() const { return column.strides(0); }
  bool swapped() const { return is_byte_swapped(column.dtype()); }
};

std::optional<FloatTarget> float_target(const py::object& compute, const py::object& values,
                                        const py::object& markers) {
  // The package's own function, as prep_kernels holds it now (a function
  // of the caller's put in both places is no native one).
  if (std::strcmp(Py_TYPE(compute.ptr())->tp_name, "quarn_libs.native_function") != 0 ||
      !compute.is(loaded_attr("quarn_libs.utils.prep_kernels", "numpy_compute_missing_indicator")))
    return std::nullopt;
  if (!is_exact_ndarray(values)) return std::nullopt;
  auto arr = py::reinterpret_borrow<py::array>(values);
  const py::dtype dt = arr.dtype();
  if (dt.kind() != 'f' || !(arr.ndim() == 1 || (arr.ndim() == 2 && arr.shape(1) == 1)) || arr.shape(0) == 0)
    return std::nullopt;
  FloatTarget target{arr, kernels::FloatMarks(static_cast<std::size_t>(dt.itemsize()))};
  if (!plain_float_marks(markers, target.marks)) return std::nullopt;
  return target;
}

// The first result, built alone. A float32 signalling NaN, which the marker
// search's cast to objects reports (kernels/signalling_nan.hpp), leaves the
// column to that search: nothing then.
std::optional<py::object> float_missing_mask(const FloatTarget& target) {
  py::array mask(py::dtype("bool"), std::vector<py::ssize_t>{target.column.shape(0)});
  if (target.marks.mask(target.data(), target.stride(), target.rows(), target.swapped(),
                        static_cast<std::uint8_t*>(mask.mutable_data())))
    return std::nullopt;
  return mask;
}

// The positions of that mask's true entries (of its negation, NumPy's
// invert, when `unmatched`), found with no mask made; nothing, as above,
// for a column that holds a float32 signalling NaN.
std::optional<py::list> float_missing_positions(const FloatTarget& target, bool unmatched) {
  kernels::RowPositions rows;
  if (kernels::marked_rows(target.marks, target.data(), target.stride(), target.rows(), target.swapped(), unmatched,
                           rows))
    return std::nullopt;
  return int_list(rows);
}

}  // namespace

py::object numpy_split_on_target_values(py::object y, py::object X, py::object ref_values, py::object return_indices) {
  if (ref_values.is_none() || !truth(ref_values)) return X.is_none() ? y : X;
  py::list ref_rows = globals("ref_values_indicator")(
      py::arg("y") = y, py::arg("ref_values") = ref_values, py::arg("output_type") = "list");
  py::object y_ref = py::none(), y_other = y, X_ref = py::none(), X_other = X;
  py::list other_rows;
  if (py::len(ref_rows) > 0) {
    other_rows = globals("filter_list")(py::arg("full_list") = all_positions(row_count(y)),
                                                     py::arg("exclude_list") = ref_rows);
    y_other = target_rows(y, other_rows);
    y_ref = target_rows(y, ref_rows);
    if (!X.is_none()) {
      if (is_frame(X)) {
        X_other = X.attr("iloc")[other_rows].attr("values");
        X_ref = X.attr("iloc")[ref_rows].attr("values");
      } else {
        X_other = feature_rows(X, other_rows);
        X_ref = feature_rows(X, ref_rows);
      }
    }
  } else {
    other_rows = all_positions(row_count(y));
  }
  const bool with_indices = truth(return_indices);
  if (X.is_none()) {
    if (with_indices) return py::make_tuple(y_ref, y_other, ref_rows, other_rows);
    return py::make_tuple(y_ref, y_other);
  }
  if (with_indices) return py::make_tuple(X_ref, y_ref, X_other, y_other, ref_rows, other_rows);
  return py::make_tuple(X_ref, y_ref, X_other, y_other);
}

py::object ref_values_indicator(py::object y, py::object ref_values, py::object output_non_reference_indicator_flag,
                                py::object output_type) {
  require_exact_type_or_none(output_type, "output_type", &PyUnicode_Type);
  // The type's text is joined in Python: a class name may hold any code point.
  if (!is_frame(y) && !py::isinstance<py::array>(y) && !is_series(y))
    raise(PyExc_ValueError,
          py::str("y is not of type: pd.DataFrame or np.array. y type: ") + py::str(py::type::handle_of(y)));
  if (ref_values.is_none()) return py::list();
  py::list values(ref_values);
  if (values.empty()) return py::list();
  // Held: NumPy compares the labels' objects without holding them.
  const EntriesHeld held = entries_held(y);
  py::object mask =
      np().attr("isin")(held.values(), values, py::arg("invert") = output_non_reference_indicator_flag);
  // output_type is None or exactly a str: compared by code points.
  auto is = [&](const char* form) {
    return !output_type.is_none() && PyUnicode_CompareWithASCIIString(output_type.ptr(), form) == 0;
  };
  if (is("int")) return row_flags(mask, row_count(y));
  if (is("bool")) return mask.attr("tolist")();
  return true_positions(mask);
}

py::list filter_list(py::object full_list, py::object exclude_list) {
  auto exact_list = [](const py::object& value, const char* argument) {
    require_exact_type_or_none(value, argument, &PyList_Type);
  };
  exact_list(full_list, "full_list");
  exact_list(exclude_list, "exclude_list");
  PyObject* excluded_ptr = PySet_New(exclude_list.ptr());
  if (!excluded_ptr) throw py::error_already_set();
  py::object excluded = py::reinterpret_steal<py::object>(excluded_ptr);
  if (full_list.is_none()) raise(PyExc_TypeError, compat::not_iterable("NoneType"));
  py::list kept;
  // The length is read again at every step: an item's __eq__ or __hash__
  // may change the list, as it may under a plain loop over it.
  // The `in` operator's test: an unhashable set item is looked up as a frozenset.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(full_list.ptr()); ++i) {
    py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(full_list.ptr(), i));
    const int found = PySequence_Contains(excluded.ptr(), item.ptr());
    if (found < 0) throw py::error_already_set();
    if (!found) kept.append(item);
  }
  return kept;
}

py::object missing_values_indicator(py::object y, py::object missing_values_reference_list,
                                    py::object output_non_missing_indicator_flag, py::object output_type) {
  py::object markers = missing_values_reference_list.is_none()
                           ? globals("global_missing_values_reference_list")
                           : missing_values_reference_list;
  // A series is read by position: its labels play no part in the rows.
  py::object values = is_frame(y) ? y.attr("values") : is_series(y) ? y.attr("to_numpy")() : y;
  const py::object compute = globals("numpy_compute_missing_indicator");
  // Only the first result is read: built alone where it can be.
  std::optional<FloatTarget> target = float_target(compute, values, markers);
  // Positions asked for by a flag and a form that run no code: their truth
  // and comparisons, taken before the column is read rather than after, see
  // nothing else, so the positions are found with no mask made.
  if (target && runs_no_code(output_non_missing_indicator_flag.ptr()) && runs_no_code(output_type.ptr()) &&
      !equals(output_type, "bool") && !equals(output_type, "int")) {
    if (std::optional<py::list> rows = float_missing_positions(*target, truth(output_non_missing_indicator_flag)))
      return *rows;
    target.reset();
  }
  std::optional<py::object> mask;
  if (target) mask = float_missing_mask(*target);
  const py::object missing =
      mask ? *mask : unpack(compute(values, markers, py::arg("stop_at_one_missing_value_flag") = false), 3)[0];
  py::object indicator = truth(output_non_missing_indicator_flag) ? np().attr("invert")(missing) : missing;
  if (equals(output_type, "bool")) return indicator;
  if (equals(output_type, "int")) return indicator.attr("astype")(np().attr("int64"));
  return true_positions(indicator);
}

py::tuple numpy_remove_missing_target_rows(py::object y, py::object X, py::object missing_values_reference_list) {
  py::list missing_rows = globals("missing_values_indicator")(
      py::arg("y") = y, py::arg("missing_values_reference_list") = missing_values_reference_list,
      py::arg("output_non_missing_indicator_flag") = false, py::arg("output_type") = "list");
  py::object y_kept = y, y_missing = py::none(), X_kept = X, X_missing = py::none();
  py::list kept_rows;
  if (py::len(missing_rows) > 0) {
    kept_rows = globals("filter_list")(all_positions(row_count(y)), missing_rows);
    y_kept = target_rows(y, kept_rows);
    y_missing = target_rows(y, missing_rows);
    if (!X.is_none()) {
      X_kept = feature_rows(X, kept_rows);
      X_missing = feature_rows(X, missing_rows);
    }
  } else {
    kept_rows = all_positions(row_count(y));
  }
  if (X.is_none()) return py::make_tuple(y_kept, kept_rows, y_missing, missing_rows);
  return py::make_tuple(X_kept, y_kept, kept_rows, X_missing, y_missing, missing_rows);
}

}  // namespace ql::split_guard
