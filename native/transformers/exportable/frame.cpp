#include "transformers/exportable/frame.hpp"

#include <pybind11/numpy.h>

#include <optional>
#include <string>

#include "common/module_globals.hpp"
#include "common/pyinterop.hpp"
#include "kernels/quiet_sum.hpp"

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

bool is_native_float64(const py::object& X) {
  if (!is_exact_ndarray(X)) return false;
  const py::dtype d = py::reinterpret_borrow<py::array>(X).dtype();
  return py::detail::npy_api::get().PyArray_EquivTypes_(d.ptr(), py::dtype::of<double>().ptr());
}

namespace {

// scikit-learn's check_array, its configuration reader and the warnings
// module, as they were when the module loaded; never released, like the
// module's namespace. No check_array, no skipping it.
struct OwnValidation {
  PyObject* check_array = nullptr;
  PyObject* get_config = nullptr;
  PyObject* warnings = nullptr;
} own_validation;

// Whether scikit-learn's own check_array, given X with the frame's keywords,
// returns without an error or a warning; false when that is not known
// without running it.
//
// The rule restated: scikit-learn's check_array on a two-dimensional
// ndarray of native float64, of at least one row and one column, whose
// entries are finite or NaN, returns without error or warning. Its
// finiteness test sums the entries under np.errstate(over="ignore") and
// looks for an infinity only when the sum is not finite; that sum warns
// NumPy's "invalid value encountered in reduce" on a signalling NaN, or
// where overflowed partial sums of opposite signs meet, so such entries and
// infinities are left to it (kernels::sums_quietly). Of scikit-learn's
// configuration it reads assume_finite, which only skips that test, and
// array_api_dispatch, which can change the namespace it works in: this
// stands only while dispatch is off. It neither copies nor converts such an
// X, and sees nothing of it that Python code could have changed.
bool passes_quietly(const py::object& X) {
  if (!is_native_float64(X)) return false;
  const auto a = py::reinterpret_borrow<py::array>(X);
  if (a.ndim() != 2 || a.shape(0) < 1 || a.shape(1) < 1) return false;
  const py::object config = py::reinterpret_borrow<py::object>(own_validation.get_config)();
  if (!PyDict_Check(config.ptr())) return false;
  PyObject* dispatch = PyDict_GetItemString(config.ptr(), "array_api_dispatch");
  if (dispatch == nullptr || truth(dispatch)) return false;
  return kernels::all_sum_quietly(static_cast<const char*>(a.data()), static_cast<std::size_t>(a.shape(0)),
                                  static_cast<std::size_t>(a.shape(1)), a.strides(0), a.strides(1));
}

}  // namespace

void remember_own_validation(const py::object& check_array) {
  // scikit-learn's own function, defined in its validation module, not a
  // stand-in put there before the module loaded.
  const py::object validation = py::module_::import("sklearn.utils.validation");
  if (!PyFunction_Check(check_array.ptr()) ||
      PyFunction_GET_GLOBALS(check_array.ptr()) != py::object(validation.attr("__dict__")).ptr() ||
      !py::object(check_array.attr("__code__").attr("co_name")).equal(py::str("check_array")))
    return;
  py::object warnings = py::module_::import("warnings");
  if (!py::hasattr(warnings, "_filters_mutated")) return;
  OwnValidation own;
  own.check_array = check_array.inc_ref().ptr();
  own.get_config = py::object(py::module_::import("sklearn").attr("get_config")).release().ptr();
  own.warnings = warnings.release().ptr();
  own_validation = own;
}

void validate(const py::object& X) {
  py::object check = globals("check_array");
  if (check.ptr() == own_validation.check_array && passes_quietly(X)) {
    // What remains of the call: it validates inside warnings.catch_warnings()
    // with one filter added, and the warnings module counts each change of
    // its filters (entering, the filter, leaving); a warning already shown
    // once at a place is shown again after a change.
    const py::object mutated = py::reinterpret_borrow<py::object>(own_validation.warnings).attr("_filters_mutated");
    for (int change = 0; change < 3; ++change) mutated();
    return;
  }
  check(X, "ensure_min_features"_a = 1, "ensure_min_samples"_a = 1, "dtype"_a = py::none(),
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
