// The common frame around every fit and transform of the exportable steps:
// input validation, the column count, and the diagnostic lines that the
// module's debug switches turn on.
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"

#include <functional>

namespace ql::exportable {

namespace py = pybind11;

// True unless the interpreter runs with assertions disabled (-O).
bool assertions_on();

// `assert X.ndim == 2`: the attribute is not even read under -O.
void assert_2d(const py::handle& X);

// What the frames do differently from step to step.
struct Frame {
  const char* cls;                 // class text of the lines
  bool dim_assertion = false;      // assert X.ndim == 2 first
  bool lines = true;               // fit only: Starting/Ending lines at all
  bool timing = true;              // start time and elapsed seconds
  bool list_form = false;          // a list X shows as len(X) x 1
  bool switched_count = false;     // transform: count check only while activate_flag holds
  bool ending_blank_line = false;  // the short Ending line of transform ends with ")\n"
  bool ending_shows_x = false;     // the Ending line of transform describes X, not Y
};

// fit: assertion, column-count reset, lines around `body`; returns the step.
py::object fit_frame(const py::object& self, const py::object& X, const Frame& frame,
                     const std::function<void()>& body);

// transform: assertion, validation, column-count check, lines around `body`,
// then `after_ending` (if any) on the result, the return trace and the result.
py::object transform_frame(const py::object& self, const py::object& X, const Frame& frame,
                           const std::function<py::object()>& body,
                           const std::function<py::object(py::object)>& after_ending = {});

// The validation every transform makes (the result is only a check):
// the module's check_array, unless it is scikit-learn's own and would pass X
// without a word.
void validate(const py::object& X);

// Records `check_array` as scikit-learn's own, once, when the module loads.
void remember_own_validation(const py::object& check_array);

// An ndarray itself whose dtype is float64 in native byte order.
bool is_native_float64(const py::object& X);

// Calls `fn` and, when it raises, makes `context` the __context__ of what it
// raised, as an exception raised inside an `except` block would carry it.
void with_context(const py::error_already_set& context, const std::function<void()>& fn);

}  // namespace ql::exportable
