// sample and numpy_sample_rows: the sample is the splitter's test part; its
// training part is dropped.

#include "common/argcheck.hpp"
#include "common/pyinterop.hpp"
#include "utils/row_pick/row_pick.hpp"

namespace ql::row_pick {

namespace {

// Messages are joined in Python: str() of a value may hold any code point.
py::str text(const py::handle& obj) { return py::str(obj); }

// A count is a Python int (bools too, since PyLong_Check accepts them), a NumPy integer scalar or
// any numbers.Integral; a float is instead checked as a share.
bool is_count(const py::handle& size) {
  return PyLong_Check(size.ptr()) || py::isinstance(size, py::module_::import("numpy").attr("integer")) ||
         py::isinstance(size, py::module_::import("numbers").attr("Integral"));
}

// `low < value < high` as the interpreter chains it.
bool strictly_between(const py::handle& low, const py::handle& value, const py::handle& high) {
  // The && stops as the chain does: the second comparison runs only when the first holds.
  return truth(rich_compare(low, value, Py_LT)) && truth(rich_compare(value, high, Py_LT));
}

void check_size(const py::object& test_size, const py::object& num_rows) {
  const py::object head = py::str("Parameter 'test_size' is of type: ") + text(py::type::handle_of(test_size));
  if (PyFloat_Check(test_size.ptr()) && !strictly_between(py::int_(0), test_size, py::int_(1)))
    raise(PyExc_ValueError,
          head + py::str(".It should be between 0 and 1. Its current value is: ") + text(test_size));
  if (is_count(test_size) && !strictly_between(py::int_(0), test_size, num_rows))
    raise(PyExc_ValueError,
          head + py::str(".It should be between 0 and maximum number of 'X' rows. Its current value is: ") +
              text(test_size) + py::str(". Maximum number of rows is: ") + text(num_rows));
}

// Given X, y and indices, the splitter returns six parts, the train then the test part of each, so
// indexes 1, 3 and 5 are the sampled X, y and positions. shuffle is fixed to True here.
py::object draw(const py::object& X, const py::object& y, const py::object& indices, const py::object& test_size,
                const py::object& random_state, const py::object& stratify) {
  return globals("train_test_split")(X, y, indices, py::arg("test_size") = test_size,
                                                  py::arg("random_state") = random_state, py::arg("shuffle") = true,
                                                  py::arg("stratify") = stratify);
}

}  // namespace

py::tuple sample(py::object X, py::object y, py::object test_size, py::object random_state, py::object shuffle,
                 py::object stratify_flag) {
  // X must have a shape; arange gives positions 0 to num_rows - 1, which travel through the split
  // with the rows.
  const py::object num_rows = X.attr("shape")[py::int_(0)];
  py::object indices = py::module_::import("numpy").attr("arange")(num_rows);
  // Without test_size nothing is drawn: all of X comes back with every position.
  if (!test_size.is_none()) {
    check_size(test_size, num_rows);
    if (y.is_none()) {
      // Two arrays give four parts (X train, X test, positions train, positions test), hence
      // indexes 1 and 3; only this path passes the caller's shuffle on.
      py::object parts = globals("train_test_split")(
          X, indices, py::arg("test_size") = test_size, py::arg("random_state") = random_state,
          py::arg("shuffle") = shuffle);
      X = parts[py::int_(1)];
      indices = parts[py::int_(3)];
    } else {
      const bool stratified = truth(stratify_flag);
      py::object parts;
      try {
        // The labels are given as stratify only when stratify_flag is truthy.
        parts = draw(X, y, indices, test_size, random_state, stratified ? y : py::none());
      } catch (py::error_already_set& e) {
        // Errors that are not Exception subclasses, and any failure of a draw that was not
        // stratified, propagate unchanged.
        if (!e.matches(PyExc_Exception) || !stratified) throw;
        // Whatever refused the stratified draw, a plain draw of the same size
        // and seed is still a sample; the whole input would not be.
        parts = draw(X, y, indices, test_size, random_state, py::none());
      }
      X = parts[py::int_(1)];
      y = parts[py::int_(3)];
      indices = parts[py::int_(5)];
    }
  }
  // Two entries without labels, three with them.
  if (y.is_none()) return py::make_tuple(X, indices);
  return py::make_tuple(X, y, indices);
}

py::tuple numpy_sample_rows(py::object X, py::object y, py::object train_sample_rows_test_size,
                            py::object learning_type, py::object random_state, py::object return_sampled_indices) {
  // learning_type must be exactly a str or None.
  require_exact_type_or_none(learning_type, "learning_type", &PyUnicode_Type);
  py::object sampled_indices;
  const py::object& size = train_sample_rows_test_size;
  // Rows are drawn only for a size above 0; None or 0 keeps every row. The comparison with 0 can
  // raise for a size it cannot order.
  if (!size.is_none() && truth(rich_compare(size, py::int_(0), Py_GT))) {
    // learning_type is None or exactly a str: compared by code points.
    const bool classification =
        !learning_type.is_none() && PyUnicode_CompareWithASCIIString(learning_type.ptr(), "classification") == 0;
    // Only the exact text "classification" asks sample to stratify; sample's shuffle stays at its
    // default True.
    py::tuple parts = globals("sample")(py::arg("X") = X, py::arg("y") = y, py::arg("test_size") = size,
                                                     py::arg("random_state") = random_state,
                                                     py::arg("stratify_flag") = classification);
    // Without labels the sample has no label part: the labels stay None.
    std::vector<py::object> got = unpack(parts, y.is_none() ? 2 : 3);
    X = got[0];
    if (!y.is_none()) y = got[1];
    sampled_indices = got.back();
  } else {
    // When nothing is sampled, the positions are a plain list of 0 to rows - 1, not what the
    // splitter returns.
    sampled_indices = py::module_::import("builtins").attr("list")(
        py::module_::import("builtins").attr("range")(X.attr("shape")[py::int_(0)]));
  }
  // y is returned as given, None included, when no labels were passed.
  if (truth(return_sampled_indices)) return py::make_tuple(X, y, sampled_indices);
  return py::make_tuple(X, y);
}

}  // namespace ql::row_pick
