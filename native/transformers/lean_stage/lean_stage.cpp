/*
 * Provides LeanStage's initializer, which calls the next class's __init__ in the MRO with no
 * arguments. It also provides is_valid, which judges X by whether fit_transform on it succeeds,
 * logging ordinary failures with a trace and returning false.
 */
#include "transformers/lean_stage/lean_stage.hpp"

#include "common/pyinterop.hpp"
#include "common/trace_log.hpp"

namespace ql::lean_stage {

void LeanStage::init(py::object self) {
  py::object next = py::reinterpret_steal<py::object>(PyObject_CallFunctionObjArgs(
      reinterpret_cast<PyObject*>(&PySuper_Type), globals("LeanStage").ptr(), self.ptr(), nullptr));
  if (!next) throw py::error_already_set();
  next.attr("__init__")();
}

bool LeanStage::is_valid(py::object self, py::object X) {
  try {
    // The output is discarded; only whether the call raises matters, and failures that are not
    // ordinary still propagate.
    self.attr("fit_transform")(X);
    return true;
  } catch (py::error_already_set& e) {
    if (!is_ordinary_failure(e)) throw;
    py::object msg = py::str("Transfomer {0}, error in fit_transform, type(X): {1}, error={2!s}")
                         .format(self.attr("__class__").attr("__name__"), py::type::handle_of(X), e.value());
    log_error_with_trace(msg, e);
    return false;
  }
}

}  // namespace ql::lean_stage
