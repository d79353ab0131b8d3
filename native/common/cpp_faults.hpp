// How a C++ exception reaches Python, on every way back from C++: a call of
// the native function type, a module's entry, and pybind11's own bindings.
//
// An exception that stands for a Python error is raised as that error:
// py::error_already_set (the error itself), pybind11's typed errors
// (py::type_error and the like; a cast that refused an argument's Python type
// is a TypeError), std::bad_alloc (MemoryError), and a kernel's limit
// (kernels::LimitError, a RuntimeError in its own words). Any other C++
// exception is a fault of the code, not a refusal it chose: as CPython does
// for its own faults, it is raised as SystemError, naming the C++ type and its
// words, so that a caller and the tests can tell it from a refusal.
#pragma once

#include <pybind11/pybind11.h>

namespace ql {

// Called inside a catch block: sets the Python error that stands for the C++
// exception in flight.
void set_error_from_current();

// Gives pybind11's own bindings in this module (function objects made with
// py::cpp_function, and whatever pybind11 binds for itself) the mapping
// above in place of pybind11's, which raises a C++ fault as IndexError,
// ValueError or RuntimeError. Every module entry calls it; it registers once.
void install_fault_translator();

}  // namespace ql
