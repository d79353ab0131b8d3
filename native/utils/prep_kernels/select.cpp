// Column selection and permutation, constant columns, one-row transforms and
// the date tests of a column.
#include "common/pyinterop.hpp"
#include "utils/prep_kernels/column_take.hpp"
#include "utils/prep_kernels/constant_columns.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

namespace {

// An unbounded slice, the `:` of an index such as X[:, i]; reinterpret_steal takes over the new
// reference that PySlice_New returns.
py::object everything() { return py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr)); }

// Compares with the objects' own rules; when the comparison raises, the pending exception is
// rethrown rather than read as false.
bool lt(const py::handle& a, const py::handle& b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

bool ge(const py::handle& a, const py::handle& b) {
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_GE);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// Whatever pandas' conversion to dates gives, or the exception it raised
// (anything derived from Exception) as a null object.
py::object to_datetime_or_null(Obj column) {
  try {
    return pd().attr("to_datetime")(native_byte_order(column));
  } catch (py::error_already_set& e) {
    // Only errors derived from Exception become a null result; others, such as KeyboardInterrupt,
    // still propagate.
    if (!e.matches(PyExc_Exception)) throw;
    return py::object();
  }
}

// Answers False when pandas cannot read the column as dates or reading the attribute raises;
// otherwise it returns the attribute's value as pandas gives it.
py::object monotonic(Obj column, const char* attribute) {
  py::object dates = to_datetime_or_null(column);
  if (!dates) return py::bool_(false);
  try {
    return dates.attr(attribute);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    return py::bool_(false);
  }
}

}  // namespace

// Returns (X, False) unchanged when the index list is None, not a list or empty, when X is
// one-dimensional, or when any index falls outside [0, ncols). Otherwise it returns (selection,
// True), with the indices kept in their order: X of shape (5, 3) with [2, 0] gives columns 2 then
// 0.
py::tuple numpy_select_columns(Obj X, Obj columns_indices_list) {
  if (columns_indices_list.is_none() || !PyList_Check(columns_indices_list.ptr()) || py::len(columns_indices_list) == 0)
    return py::make_tuple(X, false);
  const bool is_list = PyList_Check(X.ptr());
  py::object ndim, ncols;
  if (is_list) {
    // A list's length is taken as both ndim and ncols: a list of one item ends at the check below,
    // and the indices are checked against its length.
    ndim = ncols = py::int_(py::len(X));
  } else {
    ndim = X.attr("ndim");
    // Only read past one dimension, since a 1-D array has no shape[1].
    if (!ndim.equal(py::int_(1))) ncols = X.attr("shape")[py::int_(1)];
  }
  if (ndim.equal(py::int_(1))) {
    log_module_warning(py::str(
        "numpy_select_columns(): Input array has only one column. No column selection will occur."));
    return py::make_tuple(X, false);
  }
  long position = 0;
  for (py::handle k : columns_indices_list) {
    // Example: with ncols 3 and indices [0, 3], the second index fails, position is 1, and X comes
    // back unselected.
    if (lt(k, py::int_(0)) || ge(k, ncols)) {
      log_module_warning(py::str("numpy_select_columns(): train_sample_columns_index_list ") +
                         py::str(py::int_(position)) + py::str("th index is ") + py::str(k) +
                         py::str(": this is out of dataset column range [0,") + py::str(ncols) + py::str("-1]"));
      log_module_warning(py::str("No column selection will occur."));
      return py::make_tuple(X, false);
    }
    ++position;
  }
  if (is_list) {
    // Indexes the array made from the list along its first axis, then turns the result back into a
    // list.
    py::object taken = np().attr("array")(X)[columns_indices_list];
    return py::make_tuple(py::list(taken), true);
  }
  py::object taken = take_columns(X, columns_indices_list);
  // take_columns answers with a null object when it does not handle X; plain X[:, indices] is used
  // then.
  if (!taken) taken = X[py::make_tuple(everything(), columns_indices_list)];
  return py::make_tuple(taken, true);
}

// Always returns a copy. argsort of a permutation is its inverse: p = [2, 0, 1] gives order [1, 2,
// 0]. Axis 0 reorders columns, axis 1 reorders rows, and any other axis gives an unpermuted copy.
py::object numpy_permute_array(Obj X, Obj permutation_indices, Obj axis) {
  py::object p = permutation_indices.is_none() ? py::object(py::list()) : permutation_indices;
  py::object ax = axis.is_none() ? py::object(py::int_(0)) : axis;
  if (!truth(p)) return X.attr("copy")();
  py::object order = np().attr("argsort")(p);
  if (ax.equal(py::int_(0))) return X[py::make_tuple(everything(), order)].attr("copy")();
  if (ax.equal(py::int_(1))) return X[py::make_tuple(order, everything())].attr("copy")();
  return X.attr("copy")();
}

py::list get_constant_column_indices_missingvalues(Obj X, Obj missing_values_reference_list, Obj reverse_flag) {
  // A 1-D X counts as one column.
  const long n = py::object(X.attr("ndim")).equal(py::int_(1)) ? 1 : X.attr("shape")[py::int_(1)].cast<long>();
  std::vector<bool> constant(static_cast<size_t>(n), false);
  // Columns of plain numbers are decided together in one pass over the rows;
  // the others, in their order, by their distinct values.
  std::vector<ConstantAnswer> quick_all;
  if (n > 1) quick_all = plain_number_columns_constant(X, missing_values_reference_list);
  // A matrix of one column is handed over whole; its distinct values are
  // those of its column, read where it lies.
  const py::object in_place = n == 1 ? column_in_place(X, missing_values_reference_list) : py::object();
  for (long i = 0; i < n; ++i) {
    py::object column = in_place ? in_place : n == 1 ? X : py::object(X[py::make_tuple(everything(), i)]);
    // With no batch answers (a single column, or after a full-route column cleared them), each
    // column is tried alone first.
    const ConstantAnswer quick = quick_all.empty() ? plain_number_column_constant(column, missing_values_reference_list)
                                                   : quick_all[static_cast<size_t>(i)];
    if (quick != ConstantAnswer::Undecided) {
      constant[static_cast<size_t>(i)] = quick == ConstantAnswer::Constant;
      continue;
    }
    // The full route may run the entries' own code, which may change the
    // array: the later columns are read afresh.
    quick_all.clear();
    constant[static_cast<size_t>(i)] = one_distinct_value(column, missing_values_reference_list);
  }
  const bool reverse = truth(reverse_flag);
  py::list out;
  for (long i = 0; i < n; ++i)
    if (constant[static_cast<size_t>(i)] != reverse) out.append(py::int_(i));
  return out;
}

// Wraps the row as a one-row 2-D array and returns the first row of the transformer's output. An
// empty row, or a wrapped array with any zero dimension, comes back unchanged.
py::object transform_row(Obj transformer, Obj row) {
  if (py::len(row) == 0) return row;
  py::list wrapped;
  wrapped.append(row);
  py::object A = np().attr("array")(wrapped);
  for (py::handle d : A.attr("shape"))
    if (d.equal(py::int_(0))) return row;
  return transformer.attr("transform")(A)[py::int_(0)];
}

// True exactly when the conversion to dates raised no Exception-derived error.
bool numpy_is_column_datetime(Obj column) { return static_cast<bool>(to_datetime_or_null(column)); }

py::object numpy_is_column_monotonic_increasing(Obj column) { return monotonic(column, "is_monotonic_increasing"); }

py::object numpy_is_column_monotonic_decreasing(Obj column) { return monotonic(column, "is_monotonic_decreasing"); }

}  // namespace ql::prep_kernels
