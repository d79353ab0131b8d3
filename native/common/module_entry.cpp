#include "common/module_entry.hpp"
#include "common/interrupt.hpp"
#include "common/module_globals.hpp"

#include <new>
#include <stdexcept>

namespace ql::detail {

int run_module_body(PyObject* module, ModuleBody body) noexcept {
  namespace py = pybind11;
  try {
    py::detail::ensure_internals();
    install_stop_hook();
    auto m = py::reinterpret_borrow<py::module_>(module);
    // A module object handed out again by the create slot has run its body already.
    if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
      // Before the body: a function it calls may read the module's names.
      bind_globals(module);
      body(m);
      py::detail::cache_completed_module(m);
    }
    return 0;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_ImportError, "unknown C++ exception while loading the module");
  }
  return -1;
}

}  // namespace ql::detail
