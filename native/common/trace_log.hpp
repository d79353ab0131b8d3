// A caught failure logged with its trace, as `logging.error(msg, exc_info=True)`
// records it inside an except block: validity checks answer False for ordinary
// failures and leave the record of what went wrong on the root logger.
#pragma once

#include <pybind11/pybind11.h>

namespace ql {

namespace py = pybind11;

// True for failures derived from Exception; interrupts and exit requests
// (KeyboardInterrupt, SystemExit) are not ordinary and go on propagating.
bool is_ordinary_failure(const py::error_already_set& e);

// Logs msg at ERROR level on the root logger with the failure's type, value and
// traceback attached to the record.
void log_error_with_trace(const py::object& msg, const py::error_already_set& e);

}  // namespace ql
