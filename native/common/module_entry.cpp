#include "common/module_entry.hpp"
#include "common/cpp_faults.hpp"
#include "common/interrupt.hpp"
#include "common/module_globals.hpp"

namespace ql::detail {

int run_module_body(PyObject* module, ModuleBody body) noexcept {
  namespace py = pybind11;
  try {
    py::detail::ensure_internals();
    install_stop_hook();
    install_fault_translator();
    auto m = py::reinterpret_borrow<py::module_>(module);
    // A module object handed out again by the create slot has run its body already.
    if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
      // Before the body: a function it calls may read the module's names.
      bind_globals(module);
      body(m);
      py::detail::cache_completed_module(m);
    }
    return 0;
  } catch (...) {
    set_error_from_current();
  }
  return -1;
}

}  // namespace ql::detail
