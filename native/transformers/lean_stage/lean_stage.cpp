#include "transformers/lean_stage/lean_stage.hpp"

#include "common/pyinterop.hpp"
#include "common/trace_log.hpp"

namespace ql::lean_stage {

void LeanStage::init(py::object self) {
  py::object cls = module_attr("quarn_libs.transformers.lean_stage", "LeanStage");
  py::module_::import("builtins").attr("super")(cls, self).attr("__init__")();
}

bool LeanStage::is_valid(py::object self, py::object X) {
  try {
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
