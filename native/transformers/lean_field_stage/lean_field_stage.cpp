/*
 * Implements LeanFieldStage's hooks around a stored func. perform_transformation picks what to
 * pass func: the whole matrix and the reference when pass_x_and_col_ref_only is set, the unpacked
 * columns of a tuple reference, or the single column X[:, ref]. It then stacks func's result onto
 * the right of X. is_colref_valid probes a reference by running perform_transformation, logs
 * ordinary failures and reports them as false. perform_delete removes the referenced columns along
 * axis 1.
 */
#include "transformers/lean_field_stage/lean_field_stage.hpp"

#include "common/pyinterop.hpp"
#include "common/trace_log.hpp"

namespace ql::lean_field_stage {

namespace {

// X[:, ref]: a column (or columns) of the current matrix, indexed as NumPy indexes.
py::object columns_of(const py::object& X, const py::handle& ref) {
  return X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), ref)];
}

// Returns the width as a Python object, so slice_into_tuple compares it through rich_compare.
py::object column_count(const py::object& X) { return X.attr("shape")[py::int_(1)]; }

}  // namespace

void LeanFieldStage::init(py::object self, py::object func, py::object args, py::object kwargs) {
  py::setattr(self, "func", func);
  // Builds super(LeanFieldStage, self). func is stored before the next class's __init__ receives
  // the remaining positional and keyword arguments.
  py::object next = py::reinterpret_steal<py::object>(PyObject_CallFunctionObjArgs(
      reinterpret_cast<PyObject*>(&PySuper_Type), globals("LeanFieldStage").ptr(), self.ptr(), nullptr));
  if (!next) throw py::error_already_set();
  next.attr("__init__")(*py::reinterpret_borrow<py::tuple>(args), **py::reinterpret_borrow<py::dict>(kwargs));
}

bool LeanFieldStage::is_colref_valid(py::object self, py::object X, py::object column_ref) {
  try {
    // The transformed array is discarded; the reference counts as valid whenever the call returns.
    // Failures that are not ordinary propagate.
    self.attr("perform_transformation")(X, column_ref);
    return true;
  } catch (py::error_already_set& e) {
    if (!is_ordinary_failure(e)) throw;
    py::object msg = py::str("Error accessing column reference {0}, X has type: {1}, error='{2}'")
                         .format(column_ref, py::type::handle_of(X).attr("__name__"), e.value());
    log_error_with_trace(msg, e);
    return false;
  }
}

py::object LeanFieldStage::perform_transformation(py::object self, py::object X, py::object column_ref) {
  // The switch first, then the callable, then its arguments.
  py::object result;
  if (truth(self.attr("pass_x_and_col_ref_only"))) {
    py::object func = self.attr("func");
    result = func(X, column_ref);
  } else if (PyTuple_Check(column_ref.ptr())) {
    py::object func = self.attr("func");
    // For example, a reference of (0, 2) on a three-column X calls func(X[:, 0], X[:, 2]) after
    // each position was bounds-checked.
    result = func(*self.attr("slice_into_tuple")(X, column_ref));
  } else {
    py::object func = self.attr("func");
    result = func(columns_of(X, column_ref));
  }
  // For an (n, 3) X and a 1-D result of length n, column_stack treats the result as one column and
  // returns an (n, 4) array.
  return globals("np").attr("column_stack")(py::make_tuple(X, result));
}

py::object LeanFieldStage::perform_delete(py::object, py::object X, py::object column_ref) {
  // Along axis 1, column_ref may be one position or a collection of positions.
  return globals("np").attr("delete")(X, column_ref, 1);
}

py::tuple LeanFieldStage::slice_into_tuple(py::object, py::object X, py::object column_ref_tuple) {
  py::list columns;
  for (py::handle position : py::iter(column_ref_tuple)) {
    // Positions count from the left only: a negative one would silently take a
    // column from the right.
    // The lower bound first, then the current width, read only when needed.
    const bool accepted = truth(rich_compare(py::int_(0), position, Py_LE)) &&
                          truth(rich_compare(position, column_count(X), Py_LT));
    // A position of 3 on a three-column X fails here with AssertionError "Column out of range: 3,
    // X has 3 columns."
    if (!accepted)
      raise(PyExc_AssertionError, py::str("Column out of range: ") + py::str(position) + py::str(", X has ") +
                                      py::str(column_count(X)) + py::str(" columns."));
    columns.append(columns_of(X, position));
  }
  return py::tuple(columns);
}

}  // namespace ql::lean_field_stage
