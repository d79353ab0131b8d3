// make_holdout_split: a stratified hold-out part for the classification
// types, retried with a doubled share until both parts hold two labels; one
// random split for every other learning type.
#include <cmath>
#include <string>

#include "common/argcheck.hpp"
#include "common/pyinterop.hpp"
#include "utils/split_guard/split_guard.hpp"

namespace ql::split_guard {

namespace {

// learning_type is None or exactly a str here; compared by code points, so a
// text that UTF-8 cannot hold is simply another learning type.
bool is_classification(const py::object& learning_type) {
  if (learning_type.is_none()) return false;
  for (const char* name : {"classification", "binary", "multiclass"})
    if (PyUnicode_CompareWithASCIIString(learning_type.ptr(), name) == 0) return true;
  return false;
}

// `raise error from cause` inside the handler of cause: the cause is also the
// context, whatever the caller was handling when it called us.
[[noreturn]] void raise_from(py::object error, const py::error_already_set& cause) {
  // The cause keeps the frames it was raised through, as a handled exception does.
  if (cause.trace() && PyException_SetTraceback(cause.value().ptr(), cause.trace().ptr()) < 0)
    throw py::error_already_set();
  PyException_SetCause(error.ptr(), cause.value().inc_ref().ptr());
  PyException_SetContext(error.ptr(), cause.value().inc_ref().ptr());
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(error.ptr()));
  Py_INCREF(type);
  PyErr_Restore(type, error.release().ptr(), nullptr);
  throw py::error_already_set();
}

// `fragment in text`, on the text as Python holds it (any code point).
bool contains(const py::str& text, const char* fragment) {
  const int found = PyUnicode_Contains(text.ptr(), py::str(fragment).ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

py::object random_split(const py::object& x, const py::object& y, const py::object& rows, double t,
                        const py::object& random_state, const py::object& stratify) {
  py::object split = globals("train_test_split");
  if (!stratify) return split(x, y, rows, py::arg("test_size") = t, py::arg("random_state") = random_state,
                              py::arg("shuffle") = true);
  return split(x, y, rows, py::arg("test_size") = t, py::arg("random_state") = random_state,
               py::arg("stratify") = stratify, py::arg("shuffle") = true);
}

py::object fair_split(const py::object& x, const py::object& y, const py::object& rows, double t,
                      const py::object& random_state, const py::object& fairness_info) {
  py::object split = from_import("zeph.lib.trunix.util", "fair_stratified_train_test_split");
  py::object favorable = fairness_info[py::str("favorable_labels")];
  py::object protected_attributes = fairness_info[py::str("protected_attributes")];
  return split(x, y, rows, py::arg("favorable_labels") = favorable,
               py::arg("protected_attributes") = protected_attributes, py::arg("test_size") = t,
               py::arg("random_state") = random_state);
}

}  // namespace

py::object make_holdout_split(py::object x, py::object y, py::object learning_type, py::object test_size,
                              py::object random_state, py::object fairness_info, py::object return_only_holdout) {
  require_exact_type_or_none(learning_type, "learning_type", &PyUnicode_Type);
  double t = py::float_(test_size);
  const std::size_t n = py::len(x);
  // A size that is not positive, or that asks for every row, can never make
  // a hold-out part; doubling it would never end.
  if (!(t > 0) || t >= static_cast<double>(n))
    raise(PyExc_ValueError, "Parameter 'test_size' should be greater than 0 and smaller than the number of rows (" +
                                std::to_string(n) + "). Its current value is: " +
                                std::string(py::str(py::float_(t))));
  const py::object range = py::module_::import("builtins").attr("range");

  std::vector<py::object> parts;
  if (!is_classification(learning_type)) {
    parts = unpack(random_split(x, y, range(n), t, random_state, py::object()), 6);
  } else {
    for (;;) {
      try {
        py::object result = fairness_info.is_none() ? random_split(x, y, range(n), t, random_state, y)
                                                     : fair_split(x, y, range(n), t, random_state, fairness_info);
        parts = unpack(result, 6);
      } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        const py::str text(e.value());
        if (contains(text, "test_size") && contains(text, "should be greater or equal to the number of classes")) {
          py::object error = py::reinterpret_borrow<py::object>(PyExc_ValueError)(
              "The number of classes is greater than the number of rows reserved as holdout data. To resolve "
              "this, either increase the proportion of the holdout data, or increase the size of the data set.");
          raise_from(error, e);
        }
        if (!contains(text, "The least populated class in y has only")) throw;
        parts = unpack(random_split(x, y, range(n), t, random_state, py::none()), 6);
      }
      if (more_than_one_label(parts[2]) && more_than_one_label(parts[3])) break;
      if (t >= 0.5) raise(PyExc_ValueError, "Label distribution is too imbalanced to generate a holdout set");
      t *= 2;
    }
  }
  if (truth(return_only_holdout)) return py::make_tuple(parts[1], parts[3], parts[5]);
  return py::make_tuple(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

}  // namespace ql::split_guard
