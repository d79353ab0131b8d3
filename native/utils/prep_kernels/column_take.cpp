/*
 * Copies the chosen columns of a two-dimensional NumPy array in one pass over its rows. The copy
 * goes into a new (width, rows) block in which each taken column is one contiguous row, and the
 * result is the transpose of that block, shaped (rows, width). Any input outside the plain case
 * returns a null object, and the caller leaves the work to NumPy.
 */
#include "utils/prep_kernels/column_take.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernels/column_view.hpp"

namespace ql::prep_kernels {

py::object take_columns(const py::object& X, const py::object& positions) {
  py::object ndarray = py::module_::import("numpy").attr("ndarray");
  // The type must be exact, so ndarray subclasses such as masked arrays fall back to NumPy.
  if (Py_TYPE(X.ptr()) != reinterpret_cast<PyTypeObject*>(ndarray.ptr())) return py::object();
  if (!PyList_CheckExact(positions.ptr())) return py::object();
  py::array a = py::reinterpret_borrow<py::array>(X);
  if (a.ndim() != 2 || a.shape(0) == 0) return py::object();
  const py::dtype dt = a.dtype();
  const char kind = dt.kind();
  const bool objects = kind == 'O';
  if (!objects && std::string("biufc").find(kind) == std::string::npos) return py::object();
  // Structured and subarray dtypes fall back, so each remaining item is a scalar that can be
  // copied byte for byte.
  if (!objects && (dt.attr("names").ptr() != Py_None || dt.attr("subdtype").ptr() != Py_None)) return py::object();
  const Py_ssize_t rows = a.shape(0), cols = a.shape(1);
  std::vector<Py_ssize_t> take;
  for (py::handle p : positions) {
    if (!PyLong_CheckExact(p.ptr())) return py::object();
    int overflow = 0;
    const long long k = PyLong_AsLongLongAndOverflow(p.ptr(), &overflow);
    // Negative positions fall back instead of counting from the end; a repeated position is
    // allowed and is simply copied twice.
    if (overflow != 0 || k < 0 || k >= cols) return py::object();
    take.push_back(static_cast<Py_ssize_t>(k));
  }
  const Py_ssize_t width = static_cast<Py_ssize_t>(take.size());
  if (width == 0) return py::object();
  // NumPy lays the taken columns out one after another and hands back the
  // transposed view of that block: the same layout here.
  py::array block = py::module_::import("numpy").attr("empty")(py::make_tuple(width, rows), py::arg("dtype") = dt);
  char* out = static_cast<char*>(block.mutable_data());
  const char* in = static_cast<const char*>(a.data());
  const Py_ssize_t item = dt.itemsize();
  // The strides are read from X, so non-contiguous or transposed input is walked correctly.
  const Py_ssize_t s0 = a.strides(0), s1 = a.strides(1);
  if (objects) {
    PyObject** o = reinterpret_cast<PyObject**>(out);
    for (Py_ssize_t i = 0; i < rows; ++i) {
      const char* row = in + i * s0;
      for (Py_ssize_t j = 0; j < width; ++j) {
        PyObject* v = kernels::load<PyObject*>(row + take[static_cast<size_t>(j)] * s1);
        if (!v) v = Py_None;  // NumPy reads an unset slot as None
        Py_INCREF(v);
        // Py_XSETREF releases whatever the new slot held, null or not. With 3 rows and positions
        // [2, 0], X[1, 0] lands at slot 1*3+1 = 4 of the block.
        Py_XSETREF(o[j * rows + i], v);
      }
    }
  } else {
    for (Py_ssize_t i = 0; i < rows; ++i) {
      const char* row = in + i * s0;
      for (Py_ssize_t j = 0; j < width; ++j)
        std::memcpy(out + (j * rows + i) * item, row + take[static_cast<size_t>(j)] * s1, static_cast<size_t>(item));
    }
  }
  // The transpose gives the caller the (rows, width) shape over the column-contiguous block.
  return block.attr("T");
}

}  // namespace ql::prep_kernels
