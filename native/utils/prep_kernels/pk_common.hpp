// Interpreter-side helpers of the kernels: the library objects they reach for,
// pandas' null test on one value, a view of a NumPy buffer and the making of
// result arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"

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

// A NumPy array read in place: exact ndarray in native byte order. Reading
// never needs the array to be writeable; a routine that writes through the
// view checks `writeable` first (require_writeable).
struct View {
  char* data = nullptr;
  bool writeable = false;
  int ndim = 0;
  std::vector<std::ptrdiff_t> shape, strides;
  char kind = 0;  // dtype kind letter
  int itemsize = 0;
  std::ptrdiff_t size = 0;

  template <class T>
  T& at(std::ptrdiff_t i) const {  // one-dimensional access
    return *reinterpret_cast<T*>(data + i * strides[0]);
  }
  // Borrowed: valid only while no Python code can run. Hold it (held) when
  // a hash, comparison or conversion follows, since those may replace it.
  PyObject* obj(std::ptrdiff_t i) const { return at<PyObject*>(i); }
  py::object held(std::ptrdiff_t i) const { return py::reinterpret_borrow<py::object>(obj(i)); }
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

// A private copy of a one-dimensional column of a typed (not object) dtype,
// its entries copied as bytes and laid out contiguously under a View of the
// same dtype. What a loop reads when it polls for signals
// (kernels/interrupt.hpp), since a handler run by a poll may resize or free
// the column it was given.
class OwnedView {
 public:
  explicit OwnedView(const View& v);
  OwnedView(const OwnedView&) = delete;
  OwnedView& operator=(const OwnedView&) = delete;
  const View& view() const { return view_; }

 private:
  std::vector<char> bytes_;
  View view_;
};

// ValueError: the column changed length while a search ran over it.
[[noreturn]] void raise_resized();

// The entries of an object array by flat position (C order), each read from
// the array as it stands at that read: for a loop in which an entry's own
// code, or a poll for signals, may resize or refill the array between two
// reads. A read after the array's shape changed refuses with raise_resized(),
// and so does a read through a view after the array whose memory it shows was
// resized or moved (NumPy's resize without its reference check frees that
// memory under the view). An empty slot reads as None, as NumPy reads it.
class LiveObjects {
 public:
  explicit LiveObjects(const py::handle& array);
  std::ptrdiff_t size() const { return n_; }
  // Borrowed: valid only while no Python code can run.
  PyObject* borrowed(std::ptrdiff_t i) const { return flat_ ? (*rows_now())[i] : borrowed_as_shaped(i); }
  py::object held(std::ptrdiff_t i) const { return py::reinterpret_borrow<py::object>(borrowed(i)); }

  // Where the entries of a one-dimensional array lie as it stands now, for a
  // loop that reads many between two calls into the interpreter: valid only
  // until Python code next runs, then asked for again. Nothing for an array
  // of other dimensions, read entry by entry (borrowed).
  struct Rows {
    const char* data;
    std::ptrdiff_t stride;
    PyObject* operator[](std::ptrdiff_t i) const {
      PyObject* e = *reinterpret_cast<PyObject* const*>(data + i * stride);
      return e ? e : Py_None;
    }
  };
  std::optional<Rows> rows_now() const {
    if (!flat_) return std::nullopt;
    if (array_.ndim() != 1 || array_.shape(0) != n_ || !owner_unmoved()) raise_resized();
    return Rows{static_cast<const char*>(array_.data()), array_.strides(0)};
  }

 private:
  bool owner_unmoved() const {
    return !viewed_ || (owner_.data() == owner_data_ && owner_.ndim() == static_cast<py::ssize_t>(owner_shape_.size()) &&
                       std::equal(owner_shape_.begin(), owner_shape_.end(), owner_.shape()));
  }
  PyObject* borrowed_as_shaped(std::ptrdiff_t i) const;

  py::array array_;
  bool flat_;  // one-dimensional
  std::vector<std::ptrdiff_t> shape_;
  std::ptrdiff_t n_;
  // For a view, the array that owns the memory it shows, as it was.
  bool viewed_ = false;
  py::array owner_;
  const void* owner_data_ = nullptr;
  std::vector<std::ptrdiff_t> owner_shape_;
};


// True and fills `v` when `a` is an ndarray (exactly) whose dtype is in native
// byte order and has no fields.
bool view_of(const py::handle& a, View& v);

// `a` itself, or for an ndarray whose dtype is byte-swapped, a copy in native
// byte order (same values and kind), so that answers never depend on the
// byte order of a column.
py::object native_order(const py::object& a);

// New arrays. Object arrays come back filled with None.
py::array new_array(const char* dtype, std::ptrdiff_t n);
py::array new_array(const py::dtype& dtype, std::ptrdiff_t n);
py::array new_object_array(const std::vector<std::ptrdiff_t>& shape);
py::array bool_array(const std::vector<std::uint8_t>& mask, const std::vector<std::ptrdiff_t>& shape);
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
