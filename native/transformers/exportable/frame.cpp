#include "transformers/exportable/frame.hpp"

#include <optional>
#include <string>

#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"

namespace ql::exportable {

namespace {

using namespace pybind11::literals;

// Rows "x" columns, the columns being those of A reshaped to its row count;
// a list in the list form is len(A) "x" 1.
std::string shape_text(const py::object& A, bool list_form) {
  if (list_form && PyList_Check(A.ptr())) return std::to_string(PyList_GET_SIZE(A.ptr())) + "x1";
  py::object rows = A.attr("shape")[py::int_(0)];
  py::object cols = A.attr("reshape")(rows, -1).attr("shape")[py::int_(1)];
  return std::string(py::str(rows)) + "x" + std::string(py::str(cols));
}

double clock_now() { return globals("time")().cast<double>(); }

// Starting line; returns the start time when one is taken.
std::optional<double> starting(const Frame& f, const char* what, const py::object& A) {
  if (!truth(globals("debug"))) return std::nullopt;
  ql::print(py::str(std::string(f.cls) + ": Starting " + what + "(" + shape_text(A, f.list_form) + ")"));
  if (f.timing && truth(globals("debug_timings"))) return clock_now();
  return std::nullopt;
}

void ending(const Frame& f, const char* what, const py::object& A, std::optional<double> start,
            bool blank_line) {
  if (!truth(globals("debug"))) return;
  std::string head = std::string(f.cls) + ": Ending " + what + "(" + shape_text(A, f.list_form);
  if (f.timing && truth(globals("debug_timings"))) {
    double now = clock_now();
    // The switches were turned on while the call ran: there is no start time.
    if (!start)
      ql::raise(PyExc_UnboundLocalError,
                "cannot access local variable 'start_time' where it is not associated with a value");
    ql::print(py::str(head + "), elapsed_time (s): " + std::string(py::str(py::float_(now - *start)))));
  } else {
    ql::print(py::str(head + (blank_line ? ")\n" : ")")));
  }
}

void check_count(const py::object& self, const py::object& X, bool reset) {
  self.attr("_check_n_features")(X, "reset"_a = reset);
}

}  // namespace

bool assertions_on() {
  static const bool on = py::module_::import("sys").attr("flags").attr("optimize").cast<int>() == 0;
  return on;
}

void assert_2d(const py::handle& X) {
  if (!assertions_on()) return;
  ql::py_assert(py::object(X.attr("ndim")).equal(py::int_(2)));
}

void validate(const py::object& X) {
  globals("check_array")(X, "ensure_min_features"_a = 1, "ensure_min_samples"_a = 1, "dtype"_a = py::none(),
                         "force_all_finite"_a = "allow-nan", "accept_sparse"_a = true);
}

py::object fit_frame(const py::object& self, const py::object& X, const Frame& f,
                     const std::function<void()>& body) {
  if (f.dim_assertion) assert_2d(X);
  check_count(self, X, true);
  std::optional<double> start;
  if (f.lines) start = starting(f, "fit", X);
  body();
  if (f.lines) ending(f, "fit", X, start, false);
  return self;
}

py::object transform_frame(const py::object& self, const py::object& X, const Frame& f,
                           const std::function<py::object()>& body,
                           const std::function<py::object(py::object)>& after_ending) {
  if (f.dim_assertion) assert_2d(X);
  validate(X);
  if (py::hasattr(self, "n_features_in_") && (!f.switched_count || truth(self.attr("activate_flag"))))
    check_count(self, X, false);
  std::optional<double> start = starting(f, "transform", X);
  py::object Y = body();
  // In the list form the Ending line shows a list X as it came in, whatever
  // was selected from it.
  bool x_shown = f.ending_shows_x || (f.list_form && PyList_Check(X.ptr()));
  ending(f, "transform", x_shown ? X : Y, start, f.ending_blank_line);
  if (after_ending) Y = after_ending(Y);
  if (truth(globals("debug_transform_return"))) {
    std::string cls = py::str(py::type::handle_of(self).attr("__name__"));
    ql::print(py::str(cls + ".transform(" + std::string(py::str(X)) + ")->" + std::string(py::str(Y))));
  }
  return Y;
}

void with_context(const py::error_already_set& context, const std::function<void()>& fn) {
  try {
    fn();
  } catch (py::error_already_set& e) {
    py::object raised = e.value();
    if (raised && py::getattr(raised, "__context__").is_none())
      raised.attr("__context__") = context.value();
    throw;
  }
}

}  // namespace ql::exportable
