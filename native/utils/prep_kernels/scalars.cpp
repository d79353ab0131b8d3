// The None default, the interpreter's int()/float() conversion tests and the
// engine-facing error raiser.
#include <cmath>

#include "utils/prep_kernels/kernels.hpp"
#include "kernels/number_text.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/text_access.hpp"

// The plain kernels, under the names this module uses for them.
namespace ql::prep_kernels {
namespace text = ql::kernels::text;
}  // namespace ql::prep_kernels

namespace ql::prep_kernels {

py::object setValueOrDefault(Obj variable, Obj def_value) { return variable.is_none() ? def_value : variable; }

namespace {

// Runs a conversion; true when it succeeds, false when it raises one of the
// listed exception types, and lets everything else through.
template <class F>
bool converts(F&& convert, std::initializer_list<PyObject*> refused) {
  PyObject* r = convert();
  if (r) {
    Py_DECREF(r);
    return true;
  }
  for (PyObject* type : refused) {
    if (PyErr_ExceptionMatches(type)) {
      PyErr_Clear();
      return false;
    }
  }
  throw py::error_already_set();
}

}  // namespace

bool isint(Obj value) {
  PyObject* v = value.ptr();
  if (PyUnicode_CheckExact(v) || is_np_str(v)) {
    const text::Verdict verdict = int_text_of(v);
    if (verdict != text::Verdict::Undecided) return verdict == text::Verdict::Yes;
  } else if (PyLong_CheckExact(v) || PyBool_Check(v)) {
    return true;
  } else if (PyFloat_CheckExact(v) && std::isfinite(PyFloat_AS_DOUBLE(v))) {
    return true;
  } else if (PyFloat_CheckExact(v) && std::isnan(PyFloat_AS_DOUBLE(v))) {
    return false;
  }
  return converts([&] { return PyNumber_Long(v); }, {PyExc_ValueError});
}

bool isfloat(Obj value) {
  PyObject* v = value.ptr();
  if (PyUnicode_CheckExact(v) || is_np_str(v)) {
    const text::Verdict verdict = float_text_of(v);
    if (verdict != text::Verdict::Undecided) return verdict == text::Verdict::Yes;
  } else if (PyFloat_CheckExact(v) || PyBool_Check(v)) {
    return true;
  }
  return converts([&] { return PyNumber_Float(v); }, {PyExc_ValueError, PyExc_TypeError});
}

namespace {

struct Raise {
  PyObject* type;
  py::object message;
};

// Steps 1 to 4 of the raiser up to the choice of the class: the message (with
// the formatted trace when asked), the error line on the module's logger.
Raise prepare(Obj error_message, Obj exception_type, Obj exception_obj, Obj exception_trace_flag,
              Obj logger_error_flag) {
  py::object message = error_message.is_none() ? py::object(py::str("Exception raised!\n")) : error_message;
  if (!exception_obj.is_none() && truth(exception_trace_flag)) {
    py::object tb = exception_obj.attr("__traceback__");
    py::object lines = py::module_::import("traceback")
                           .attr("format_exception")(py::type::handle_of(exception_obj), exception_obj, tb);
    py::object trace = py::str("").attr("join")(lines);
    message = message + trace;
    message = message + py::str("\nExiting ...");
  }
  if (truth(logger_error_flag)) globals("logger").attr("error")(message);
  PyObject* type = PyExc_Exception;
  if (exception_type.equal(py::str("FileNotFoundError"))) {
    type = PyExc_FileNotFoundError;
  } else if (exception_type.equal(py::str("ValueError"))) {
    type = PyExc_ValueError;
  } else if (exception_type.equal(py::str("TypeError"))) {
    type = PyExc_TypeError;
  }
  return {type, message};
}

py::object instance(const Raise& r) {
  return py::reinterpret_borrow<py::object>(r.type)(r.message);
}

}  // namespace

void TRV_raise_exception(Obj error_message, Obj exception_type, Obj exception_obj, Obj exception_trace_flag,
                         Obj logger_error_flag) {
  Raise r = prepare(error_message, exception_type, exception_obj, exception_trace_flag, logger_error_flag);
  py::object exc = instance(r);
  // Raised as Python's `raise` does: inside an except block the handled
  // exception becomes the implicit context.
  PyErr_SetObject(r.type, exc.ptr());
  throw py::error_already_set();
}

void TRV_raise_exception_in_handler(Obj exception_obj, Obj handled) {
  Raise r = prepare(py::none(), py::str("Exception"), exception_obj, py::bool_(true), py::bool_(true));
  py::object exc = instance(r);
  PyException_SetContext(exc.ptr(), py::object(handled).release().ptr());
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr()));
  Py_INCREF(type);
  PyErr_Restore(type, exc.release().ptr(), nullptr);
  throw py::error_already_set();
}

}  // namespace ql::prep_kernels
