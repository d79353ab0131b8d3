#include "common/cpp_faults.hpp"

#include "kernels/limit_error.hpp"

#include <exception>
#include <new>
#include <string>
#include <typeinfo>

namespace ql {

namespace py = pybind11;

namespace {

// SystemError for a fault; an error that was pending when the fault was
// thrown stays as its cause, as pybind11's own translation keeps it.
void set_fault(const std::exception& e) {
  std::string message = "C++ exception ";
  try {
    message += py::detail::clean_type_id(typeid(e).name());
  } catch (...) {
    message += typeid(e).name();
  }
  message += ": ";
  message += e.what();
  if (PyErr_Occurred()) py::raise_from(PyExc_SystemError, message.c_str());
  else PyErr_SetString(PyExc_SystemError, message.c_str());
}

}  // namespace

void set_error_from_current() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::cast_error& e) {
    // A typed parameter refused the argument's Python type.
    PyErr_SetString(PyExc_TypeError, e.what());
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (kernels::LimitError& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (std::exception& e) {
    set_fault(e);
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
  }
}

void install_fault_translator() {
  // Local to this module: a translator in pybind11's shared list would change
  // what other extensions' bindings raise.
  static const bool installed = [] {
    py::register_local_exception_translator([](std::exception_ptr p) {
      if (!p) return;
      try {
        std::rethrow_exception(p);
      } catch (...) {
        set_error_from_current();
      }
    });
    return true;
  }();
  (void)installed;
}

}  // namespace ql
