/*
 * Provides the base behaviour of column stages. init turns a single int position into a
 * one-element list and stores the two switches. transform walks the references in order, passing
 * each one the array the previous call returned. If delete_source_columns is truthy, it then calls
 * perform_delete once with the whole collection. is_valid asks is_colref_valid about each
 * reference. The three per-reference hooks only raise NotImplementedError, so a subclass must
 * supply them. fit changes nothing.
 */
#include "transformers/field_stage/field_stage.hpp"

#include "common/pyinterop.hpp"

namespace ql::field_stage {

void FieldStage::init(py::object self, py::object cols_to_be_transformed, py::object pass_x_and_col_ref_only,
                      py::object delete_source_columns) {
  // A single position is a collection of one; any other collection is kept as
  // the caller's own object.
  if (PyLong_Check(cols_to_be_transformed.ptr())) {
    // PyLong_Check also accepts bool, so True or False is wrapped into a list as well.
    py::list one;
    one.append(cols_to_be_transformed);
    cols_to_be_transformed = one;
  }
  py::setattr(self, "cols_to_be_transformed", cols_to_be_transformed);
  py::setattr(self, "pass_x_and_col_ref_only", pass_x_and_col_ref_only);
  py::setattr(self, "delete_source_columns", delete_source_columns);
}

void FieldStage::perform_transformation(py::object, py::object, py::object) { raise(PyExc_NotImplementedError); }

void FieldStage::is_colref_valid(py::object, py::object, py::object) { raise(PyExc_NotImplementedError); }

void FieldStage::perform_delete(py::object, py::object, py::object) { raise(PyExc_NotImplementedError); }

bool FieldStage::is_valid(py::object self, py::object X) {
  // Stops at the first reference that is rejected; an empty collection counts as valid.
  for (py::handle reference : py::iter(self.attr("cols_to_be_transformed")))
    if (!truth(self.attr("is_colref_valid")(X, reference))) return false;
  return true;
}

py::object FieldStage::fit(py::object self, py::object, py::object) { return self; }

py::object FieldStage::transform(py::object self, py::object X) {
  for (py::handle reference : py::iter(self.attr("cols_to_be_transformed")))
    X = self.attr("perform_transformation")(X, reference);
  // Deletion runs only after every reference was transformed, and it receives the whole collection
  // rather than one reference.
  if (truth(self.attr("delete_source_columns")))
    X = self.attr("perform_delete")(X, self.attr("cols_to_be_transformed"));
  return X;
}

}  // namespace ql::field_stage
