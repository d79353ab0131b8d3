// A module's own global names, read when a function runs as a Python function
// reads the globals of its module: a name rebound later (or patched by a test)
// is seen at the next call, looking it up costs one dictionary probe, and a
// name the module no longer holds (nor the builtins, where the interpreter
// looks next) raises the interpreter's NameError.
//
// Each extension module links its own copy of this layer, so `globals` reads
// the namespace of the module whose code calls it; the module entry
// (QL_MODULE) binds that namespace before the module body runs.
//
// This is the one way a module reads its own names at call time. The README
// lists the names each module reads ("Names read when a function runs") and
// tests/test_layout.py holds that list equal to the calls in the module's
// sources, so a call names its global with a string literal.
// `ql::module_attr` (pyinterop.hpp) is for another module's names.
#pragma once

#include <pybind11/pybind11.h>

namespace ql {

namespace py = pybind11;

// The global `name` of the calling module as it stands now, or the
// interpreter's NameError "name '<name>' is not defined".
py::object globals(const char* name);

namespace detail {
// Makes `module`'s namespace the one `globals` reads, kept for the life of the
// process (a module body runs once).
void bind_globals(PyObject* module);
}  // namespace detail

}  // namespace ql
