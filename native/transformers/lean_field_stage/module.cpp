// quarn_libs.transformers.lean_field_stage: LeanFieldStage, the column stage
// that applies one stored callable per column reference and appends what it
// returns on the right.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/lean_field_stage/lean_field_stage.hpp"

QL_MODULE(lean_field_stage, m) {
  using namespace ql::lean_field_stage;

  m.attr("abc") = py::module_::import("abc");
  m.attr("np") = py::module_::import("numpy");
  m.attr("logging") = py::module_::import("logging");
  ql::import_names(m, "quarn_libs.transformers.field_stage", {"FieldStage"});
  ql::import_names(m, "quarn_libs.transformers.lean_stage", {"LeanStage"});

  // The constructor is abstract: only subclasses that supply their callable are built.
  ql::Class(m, "LeanFieldStage")
      .abstract_base()
      .bases({m.attr("FieldStage"), m.attr("LeanStage")})
      .abstract_method("__init__", &LeanFieldStage::init, {"func", ql::varargs("args"), ql::varkw("kwargs")})
      .method("is_colref_valid", &LeanFieldStage::is_colref_valid, {"X", "column_ref"})
      .method("perform_transformation", &LeanFieldStage::perform_transformation, {"X", "column_ref"})
      .method("perform_delete", &LeanFieldStage::perform_delete, {"X", "column_ref"})
      .method("slice_into_tuple", &LeanFieldStage::slice_into_tuple, {"X", "column_ref_tuple"})
      .finish();
}
