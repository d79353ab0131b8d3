// Interpreter-side helpers of the kernels: the library objects they reach for,
// pandas' null test on one value, a view of a NumPy buffer and the making of
// result arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/live_objects.hpp"
#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"
#include "kernels/column_view.hpp"
#include "kernels/strided_view.hpp"

namespace ql::prep_kernels {

namespace py = pybind11;

// Library objects looked up once per process and kept for its lifetime
// (deliberately never released: they outlive every call and the module).
PyObject* np_module();
PyObject* pd_module();
PyObject* np_attr(const char* name);        // numpy.<name>
PyObject* pd_attr(const char* name);        // pandas.<name>
PyObject* cached(const char* module, const char* name);
PyTypeObject* ndarray_type();

py::object np();
py::object pd();

// pandas' null test of one value (pandas._libs.missing.checknull): None, NaN,
// NaT, NA and the null values of NumPy's scalar types. -1 with an exception set
// on failure.
int is_null(PyObject* v);

// pandas' isnull of one value taken as a truth value, as `if pd.isnull(v)`
// reads it (a list-like value makes that test raise).
bool scalar_isnull(PyObject* v);

// Exact Python types that the loops decide without calling back into Python.
inline bool is_str(PyObject* v) { return PyUnicode_CheckExact(v); }
inline bool is_float(PyObject* v) { return PyFloat_CheckExact(v); }
inline bool is_int(PyObject* v) { return PyLong_CheckExact(v); }
inline bool is_bool(PyObject* v) { return PyBool_Check(v); }
bool is_np_str(PyObject* v);  // numpy.str_ exactly

// A NumPy array read in place: exact ndarray, in native byte order unless
// `swapped` (swapped_view_of). Reading never needs the array to be
// writeable; a routine that writes through the view checks `writeable` first
// (require_writeable).
struct View {
  char* data = nullptr;
  bool writeable = false;
  // The entries' bytes lie in the other order: `at` reads them as stored, so
  // a loop on such a view reads no number through it. strided() and of()
  // carry it, as the kernels' views do.
  bool swapped = false;
  int ndim = 0;
  std::vector<std::ptrdiff_t> shape, strides;
  char kind = 0;  // dtype kind letter
  int itemsize = 0;
  std::ptrdiff_t size = 0;

  // One-dimensional access at any alignment (kernels::load): NumPy may hand
  // over a buffer whose address the type does not divide (flags.aligned
  // False).
  template <class T>
  T at(std::ptrdiff_t i) const {
    return kernels::load<T>(data + i * strides[0]);
  }
  template <class T>
  void put(std::ptrdiff_t i, T value) const {
    std::memcpy(data + i * strides[0], &value, sizeof value);
  }
  // Borrowed: the array keeps the entry only until it is replaced, which any
  // Python code may do (a hash, comparison or conversion): hold it (held)
  // across such code. The view itself stays valid as long as the array
  // does, under NumPy's contract (kernels/interrupt.hpp); a loop that reads
  // it after such code re-reads the entry there.
  PyObject* obj(std::ptrdiff_t i) const { return at<PyObject*>(i); }
  py::object held(std::ptrdiff_t i) const { return py::reinterpret_borrow<py::object>(obj(i)); }

  // The same buffer as the kernels describe it, for a view of one or two
  // dimensions; and back, for a kernel's view (a private copy, say). Both
  // keep the byte order (`swapped`).
  kernels::StridedView strided() const;
  static View of(const kernels::StridedView& s);
};

// NumPy's own refusal to assign into a read-only array.
void require_writeable(const View& v);

// Strong references to a set of elements, released together: the snapshot a
// routine keeps while Python code (comparisons, hashes) may change the array
// the elements came from.
class HeldObjects {
 public:
  HeldObjects() = default;
  HeldObjects(const HeldObjects&) = delete;
  HeldObjects& operator=(const HeldObjects&) = delete;
  ~HeldObjects() {
    for (PyObject* o : items) Py_XDECREF(o);
  }
  void reserve(size_t n) { items.reserve(n); }
  size_t size() const { return items.size(); }
  PyObject* operator[](size_t k) const { return items[k]; }
  void push_back(PyObject* borrowed) {
    Py_XINCREF(borrowed);
    items.push_back(borrowed);
  }
  std::vector<PyObject*> items;
};

// True and fills `v` when `a` is an ndarray (exactly) whose dtype is in native
// byte order and has no fields.
bool view_of(const py::handle& a, View& v);
// The same for an ndarray whose dtype is byte-swapped (v.swapped): for the
// loops that read no entry as a number, or that read each one by its
// swapped bytes; the others read the array's copy in native byte order
// (native_byte_order).
bool swapped_view_of(const py::handle& a, View& v);

// New arrays. Object arrays come back filled with None.
py::array new_array(const char* dtype, std::ptrdiff_t n);
py::array new_array(const py::dtype& dtype, std::ptrdiff_t n);
py::array new_object_array(const std::vector<std::ptrdiff_t>& shape);
py::array bool_array(const std::vector<std::uint8_t>& mask, const std::vector<std::ptrdiff_t>& shape);
// A bool array of `shape` for a writer to fill (its entries are whatever
// the memory held), and one of zeros, whose pages the system hands over
// zeroed and untouched where it maps them afresh.
py::array bool_array(const std::vector<std::ptrdiff_t>& shape);
py::array zeros_bool_array(const std::vector<std::ptrdiff_t>& shape);
py::array intp_array(const std::vector<std::int64_t>& values);
// Replaces the element at flat position i of a contiguous object array.
void set_object(py::array& a, std::ptrdiff_t i, PyObject* new_ref);

// source.take(positions): for a one-dimensional object array, filled here
// with the objects fetched ahead of use (they lie scattered in memory).
py::object take(const py::object& source, const std::vector<std::int64_t>& positions);

// Decimal text of a C++ integer.
inline std::string dec(long long v) { return std::to_string(v); }

// The text of a Python str as UTF-8 (for messages).
std::string utf8(const py::handle& s);

// A Python-visible float NaN (a new float object each time).
py::object nan_value();

// Gives the exception held by `e` the implicit context `handled` (unless it
// has one already), as raising inside an `except` block does in Python.
void chain_context(py::error_already_set& e, const py::object& handled);

// logger.warning(text) on the module's `logger`.
void log_module_warning(const py::object& text);

}  // namespace ql::prep_kernels
