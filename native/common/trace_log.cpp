#include "common/trace_log.hpp"

namespace ql {

bool is_ordinary_failure(const py::error_already_set& e) { return e.matches(PyExc_Exception); }

void log_error_with_trace(const py::object& msg, const py::error_already_set& e) {
  py::object trace = e.trace() ? e.trace() : py::none();
  // The value carries its traceback too, as it does inside an except block.
  if (!trace.is_none()) PyException_SetTraceback(e.value().ptr(), trace.ptr());
  py::tuple exc_info = py::make_tuple(e.type(), e.value(), trace);
  // Through the root logger object, as every log line of the library goes.
  py::module_::import("logging").attr("getLogger")().attr("error")(msg, py::arg("exc_info") = exc_info);
}

}  // namespace ql
