/*
 * Turns a plain number, or an object of exactly type numpy.float64, into a kernels::Num; ints and
 * bools stay integers, which fit because plain ints lie inside ±2**53.
 */
#include "utils/prep_kernels/plain_number.hpp"

#include "utils/prep_kernels/pk_common.hpp"

namespace ql::prep_kernels {

bool python_number(PyObject* obj, kernels::Num& out) {
  PlainNumber n;
  if (plain_number(obj, n)) {
    out = n.kind == PlainKind::Float ? kernels::Num::of_double(n.value)
                                     : kernels::Num::of_int(static_cast<std::int64_t>(n.value));
    return true;
  }
  static PyObject* const float64 = np_attr("float64");
  if (reinterpret_cast<PyObject*>(Py_TYPE(obj)) != float64) return false;
  out = kernels::Num::of_double(PyFloat_AS_DOUBLE(obj));
  return true;
}

}  // namespace ql::prep_kernels
