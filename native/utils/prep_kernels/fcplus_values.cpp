/*
 * Provides the Python interop that the FCplus checks share: module names looked up at each call,
 * NumPy buffers described as strided views for the plain kernels, a null test and a scan for null
 * markers, a distinct-value count, and small helpers for unpacking, marker defaults, column
 * slicing and shape reads. distinct_count tries three routes in turn: a typed buffer counted by
 * check_measures, an object array counted with a Python set when its entries are all texts or all
 * numbers, and otherwise NumPy's own unique. typed_view returns through `read` the array that the
 * view points into, so the caller must keep that object alive while reading the view. Python
 * errors met along the way are rethrown as py::error_already_set.
 */
#include "utils/prep_kernels/fcplus_values.hpp"

#include <cmath>
#include <cstring>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels::fcplus_interop {

namespace {

// Data pointer, dimensions and strides of a one- or two-dimensional array; a
// one-dimensional array reads as one column.
void take_layout(const py::array& a, kernels::StridedView& view) {
  view.data = static_cast<const char*>(a.data());
  view.ndim = static_cast<int>(a.ndim());
  view.shape[0] = a.shape(0);
  view.strides[0] = a.strides(0);
  // A one-dimensional array gets a second extent of 1 with stride 0, so a loop over both axes
  // reads each entry exactly once.
  view.shape[1] = a.ndim() == 2 ? a.shape(1) : 1;
  view.strides[1] = a.ndim() == 2 ? a.strides(1) : 0;
}

}  // namespace

// Both are looked up in the module globals on every call, so the next check sees any rebinding of
// FCplus or FC.
py::object fcplus() { return globals("FCplus"); }
py::object fc() { return globals("FC"); }

bool typed_view(py::handle arr, kernels::StridedView& view, py::object& read, const char* kinds) {
  if (!py::isinstance<py::array>(arr)) return false;
  auto a = py::reinterpret_borrow<py::array>(arr);
  // Arrays of three or more dimensions are refused here, which is why distinct_count flattens them
  // before it gets this far.
  if (a.ndim() < 1 || a.ndim() > 2) return false;
  const py::dtype dt = a.dtype();
  const char kind = dt.kind();
  // With the default kinds, an object or text dtype fails here and the caller has to take another
  // route.
  if (!std::strchr(kinds, kind)) return false;
  if (!check_measures::readable(kind, static_cast<int>(dt.itemsize()))) return false;
  // The view is taken of `read` rather than `arr`, so a byte-swapped input is described through
  // its native-order copy, and view.data is valid only while `read` is held.
  read = native_byte_order(a);
  a = py::reinterpret_borrow<py::array>(read);
  take_layout(a, view);
  view.kind = kind;
  view.itemsize = static_cast<int>(dt.itemsize());
  return true;
}

bool object_array(py::handle arr) {
  if (!py::isinstance<py::array>(arr)) return false;
  auto a = py::reinterpret_borrow<py::array>(arr);
  return a.ndim() >= 1 && a.ndim() <= 2 && a.dtype().kind() == 'O';
}

bool NullTest::operator()(PyObject* obj) {
  const int null = is_null(obj);
  // is_null returns -1 with an exception set; turning that into a C++ throw spares the callers'
  // loops an error check.
  if (null < 0) throw py::error_already_set();
  return null == 1;
}

bool holds_null(py::handle container) {
  // Any error from PyObject_GetIter is cleared, so a container that cannot be iterated counts as
  // holding no null marker.
  if (container.is_none()) return false;
  PyObject* it = PyObject_GetIter(container.ptr());
  if (!it) {
    PyErr_Clear();
    return false;
  }
  py::object iter = py::reinterpret_steal<py::object>(it);
  NullTest null;
  while (PyObject* raw = PyIter_Next(iter.ptr())) {
    py::object item = py::reinterpret_steal<py::object>(raw);
    if (null(item.ptr())) return true;
  }
  // PyIter_Next returns NULL both at the end and on error, and only the pending-error check tells
  // the two apart.
  if (PyErr_Occurred()) throw py::error_already_set();
  return false;
}

py::ssize_t distinct_count(const py::object& values, bool skip_nulls) {
  py::module_ np = py::module_::import("numpy");
  py::object arr;
  // An exact ndarray is used as it is. A Series, a DataFrame, an exact list or an exact tuple goes
  // through np.asarray, and if that raises an Exception, the typed and object routes are skipped
  // and np.unique at the end decides, where the same error may be raised again.
  if (is_exact_ndarray(values)) {
    arr = values;
  } else {
    py::module_ pd = py::module_::import("pandas");
    const bool frame_like = py::isinstance(values, pd.attr("Series")) || py::isinstance(values, pd.attr("DataFrame")) ||
                            PyList_CheckExact(values.ptr()) || PyTuple_CheckExact(values.ptr());
    if (frame_like) {
      try {
        arr = np.attr("asarray")(values);
      } catch (py::error_already_set& e) {
        // Exceptions outside Exception, such as KeyboardInterrupt, still propagate.
        if (!e.matches(PyExc_Exception)) throw;
        arr = py::object();
      }
    }
  }
  // Flattened into a copy: the entries are read across their own code, which
  // may resize the caller's array and free the buffer that a view shares.
  if (arr && py::isinstance<py::array>(arr) && py::reinterpret_borrow<py::array>(arr).ndim() > 2)
    arr = arr.attr("flatten")();

  kernels::StridedView view;
  py::object read;
  // For numeric, boolean and datetime buffers, the kernel counts over the strided view while
  // `read` keeps the described array alive.
  if (arr && typed_view(arr, view, read)) return static_cast<py::ssize_t>(check_measures::count_distinct(view, skip_nulls));

  if (arr && object_array(arr)) {
    const LiveObjects objects(arr);
    // Texts only, or numbers only without NaN: NumPy's sort-and-compare count
    // equals the count of a set. Anything else is left to NumPy.
    py::set seen;
    // For example, ['a','b','a'] gives a set of 2, and [1, 2.0, True] gives 2 because the set
    // merges 1 and True.
    bool texts = false, numbers = false, other = false;
    NullTest null;
    for (py::ssize_t i = 0; i < objects.rows() && !other; ++i) {
      for (py::ssize_t j = 0; j < objects.cols(); ++j) {
        const py::object entry = objects.held(i, j);
        PyObject* o = entry.ptr();
        // With skip_nulls, a null is dropped before its type is looked at. Without it, None, a NaN
        // float or any other type sets `other` and the count falls to NumPy.
        if (skip_nulls && null(o)) continue;
        if (PyUnicode_CheckExact(o)) texts = true;
        else if (PyLong_CheckExact(o) || PyBool_Check(o) || (PyFloat_CheckExact(o) && !std::isnan(PyFloat_AS_DOUBLE(o))))
          numbers = true;
        else other = true;
        // Texts mixed with numbers are handed to NumPy, just as any other kind is.
        if (other || (texts && numbers)) {
          other = true;
          break;
        }
        if (PySet_Add(seen.ptr(), o) < 0) throw py::error_already_set();
      }
    }
    if (!other) return static_cast<py::ssize_t>(PySet_GET_SIZE(seen.ptr()));
  }

  py::object target = values;
  if (skip_nulls) {
    // The values are flattened and filtered by the inverted pandas mask only when a null is
    // present. For example, [1, NaN, 1, 2] becomes [1, 1, 2] and counts 2.
    py::object flat = np.attr("asarray")(values).attr("ravel")();
    // In native byte order: pandas finds no NaT in a byte-swapped array.
    py::object nulls = py::module_::import("pandas").attr("isna")(native_byte_order(flat));
    if (truth(nulls.attr("any")())) target = flat[nulls.attr("__invert__")()];
  }
  return static_cast<py::ssize_t>(py::len(np.attr("unique")(target)));
}

std::pair<py::object, py::object> unpack2(const py::object& result) {
  PyObject* it = PyObject_GetIter(result.ptr());
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      // A result that cannot be iterated raises the interpreter's own "cannot unpack" TypeError
      // text for its type, while any other error from GetIter propagates unchanged.
      raise(PyExc_TypeError, compat::cannot_unpack(type_name(result)));
    }
    throw py::error_already_set();
  }
  py::object iter = py::reinterpret_steal<py::object>(it);
  py::object got[2];
  for (int k = 0; k < 2; ++k) {
    PyObject* raw = PyIter_Next(iter.ptr());
    if (!raw) {
      if (PyErr_Occurred()) throw py::error_already_set();
      // For example, a one-item result raises "expected 2, got 1".
      raise(PyExc_ValueError, "not enough values to unpack (expected 2, got " + std::to_string(k) + ")");
    }
    got[k] = py::reinterpret_steal<py::object>(raw);
  }
  // A third item is fetched only to detect it, and its reference is released before raising.
  PyObject* extra = PyIter_Next(iter.ptr());
  if (extra) {
    Py_DECREF(extra);
    raise(PyExc_ValueError, "too many values to unpack (expected 2)");
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return {std::move(got[0]), std::move(got[1])};
}

py::object default_markers(const py::object& given) {
  return globals("setValueOrDefault")(given, globals("global_missing_values_reference_list"));
}

std::pair<py::object, py::object> whatis(const py::object& column, const py::object& markers) {
  return unpack2(globals("numpy_whatis")(column, markers));
}

bool is_string_kind(const py::object& kind) {
  // The comparison goes through rich_compare, so `kind` may be any object, and the truth of
  // whatever its __eq__ returns decides.
  for (const char* word : {"char_str", "int_str", "float_str"})
    if (truth(rich_compare(kind, py::str(word), Py_EQ))) return true;
  return false;
}

py::object column_at(const py::object& X, py::ssize_t j) {
  // PySlice_New with three nulls builds slice(None), so the index tuple is (slice(None), j), which
  // is X[:, j].
  py::object all = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
  return X[py::make_tuple(all, py::int_(j))];
}

bool is_one_dimensional(const py::object& X) { return truth(rich_compare(X.attr("ndim"), py::int_(1), Py_EQ)); }

py::ssize_t column_count(const py::object& X) {
  py::object n = X.attr("shape")[py::int_(1)];
  // shape[1] passes through __index__, so a non-integer raises TypeError and a value beyond
  // Py_ssize_t raises OverflowError.
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(n.ptr()));
  if (!index) throw py::error_already_set();
  const py::ssize_t count = PyNumber_AsSsize_t(index.ptr(), PyExc_OverflowError);
  // PyNumber_AsSsize_t can legitimately return -1, so only a pending error marks a failure.
  if (count == -1 && PyErr_Occurred()) throw py::error_already_set();
  return count;
}

}  // namespace ql::prep_kernels::fcplus_interop
