#include "utils/prep_kernels/masked_objects.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kernels/signalling_nan.hpp"
#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

namespace {

// A new reference to the object NumPy's getitem makes of one entry: an int,
// a float or a bool, none of which the collector tracks, so making one runs
// nothing of the caller's.
template <class T>
PyObject* as_object(T x) {
  if constexpr (std::is_same_v<T, bool>) {
    return PyBool_FromLong(x);
  } else if constexpr (std::is_floating_point_v<T>) {
    return PyFloat_FromDouble(static_cast<double>(x));
  } else if constexpr (std::is_signed_v<T>) {
    return PyLong_FromLongLong(static_cast<long long>(x));
  } else {
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(x));
  }
}

// False at the first float32 entry that is a signalling NaN, masked or not
// (NumPy's astype(object) casts the whole column before putmask writes):
// NumPy's cast reports it (kernels/signalling_nan.hpp), so the column is
// NumPy's to write. The entries before it are written by then.
template <class T>
bool put_typed(const View& target, const View& column, const View& mask, PyObject* filling) {
  for (std::ptrdiff_t i = 0; i < column.shape[0]; ++i) {
    T x{};
    if constexpr (std::is_same_v<T, float>) {
      const auto bits = kernels::load<std::uint32_t>(column.data + i * column.strides[0], column.swapped);
      if (kernels::is_signalling_single(bits)) return false;
      std::memcpy(&x, &bits, sizeof x);
    }
    PyObject* value;
    if (mask.at<std::uint8_t>(i)) {
      Py_INCREF(filling);
      value = filling;
    } else {
      if constexpr (std::is_same_v<T, bool>) {
        x = column.at<std::uint8_t>(i) != 0;
      } else if constexpr (!std::is_same_v<T, float>) {
        x = kernels::load<T>(column.data + i * column.strides[0], column.swapped);
      }
      value = as_object(x);
      if (!value) throw py::error_already_set();
    }
    PyObject* old = target.obj(i);
    target.put(i, value);
    Py_XDECREF(old);
  }
  return true;
}

// The entries of an object column, held by the target as they are read:
// nothing runs between the read and the hold.
void put_held(const View& target, const View& column, const View& mask, PyObject* filling) {
  for (std::ptrdiff_t i = 0; i < column.shape[0]; ++i) {
    PyObject* value = mask.at<std::uint8_t>(i) ? filling : column.obj(i);
    Py_INCREF(value);
    PyObject* old = target.obj(i);
    target.put(i, value);
    Py_XDECREF(old);
  }
}

}  // namespace

bool put_masked_objects(const py::handle& target, const py::handle& column, const py::handle& mask,
                        const py::handle& filling) {
  if (!runs_no_code(filling.ptr())) return false;
  View tv, cv, mv;
  if (!view_of(target, tv) || tv.ndim != 1 || tv.kind != 'O' || !tv.writeable) return false;
  if (!(view_of(column, cv) || swapped_view_of(column, cv)) || cv.ndim != 1) return false;
  if (!view_of(mask, mv) || mv.ndim != 1 || mv.kind != 'b' || mv.itemsize != 1) return false;
  if (mv.shape[0] != cv.shape[0] || tv.shape[0] != cv.shape[0]) return false;
  PyObject* fill = filling.ptr();
  switch (cv.kind == 'f' ? 100 + cv.itemsize : cv.kind == 'i' ? cv.itemsize : cv.kind == 'u' ? -cv.itemsize : 0) {
    case 1: return put_typed<std::int8_t>(tv, cv, mv, fill);
    case 2: return put_typed<std::int16_t>(tv, cv, mv, fill);
    case 4: return put_typed<std::int32_t>(tv, cv, mv, fill);
    case 8: return put_typed<std::int64_t>(tv, cv, mv, fill);
    case -1: return put_typed<std::uint8_t>(tv, cv, mv, fill);
    case -2: return put_typed<std::uint16_t>(tv, cv, mv, fill);
    case -4: return put_typed<std::uint32_t>(tv, cv, mv, fill);
    case -8: return put_typed<std::uint64_t>(tv, cv, mv, fill);
    case 104: return put_typed<float>(tv, cv, mv, fill);
    case 108: return put_typed<double>(tv, cv, mv, fill);
    default: break;
  }
  if (cv.kind == 'b' && cv.itemsize == 1) {
    return put_typed<bool>(tv, cv, mv, fill);
  }
  if (cv.kind == 'O' && !cv.swapped) {
    put_held(tv, cv, mv, fill);
    return true;
  }
  return false;
}

py::object masked_objects(const py::handle& column, const py::handle& mask, const py::handle& filling) {
  View cv;
  if (!runs_no_code(filling.ptr())) return py::object();
  if (!(view_of(column, cv) || swapped_view_of(column, cv)) || cv.ndim != 1) return py::object();
  // Its slots start empty (NULL, which NumPy reads as None) rather than
  // filled with None: each is written once below, or the array is dropped.
  py::object out = py::array(py::dtype("O"), std::vector<py::ssize_t>{cv.shape[0]});
  // Making the array may have run a collection, and the caller's code with
  // it: the column is read as it then stands.
  if (!put_masked_objects(out, column, mask, filling)) return py::object();
  return out;
}

}  // namespace ql::prep_kernels
