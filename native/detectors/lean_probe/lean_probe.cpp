#include "detectors/lean_probe/lean_probe.hpp"

#include "common/trace_log.hpp"

namespace ql::lean_probe {

bool LeanProbe::is_valid(py::object self, py::object args, py::object kwargs) {
  try {
    self.attr("detect")(*py::reinterpret_borrow<py::tuple>(args), **py::reinterpret_borrow<py::dict>(kwargs));
    return true;
  } catch (py::error_already_set& e) {
    // An interrupt or an exit request is not an invalid detector: it goes on.
    if (!is_ordinary_failure(e)) throw;
    log_error_with_trace(py::str("The detector is invalid."), e);
    return false;
  }
}

}  // namespace ql::lean_probe
