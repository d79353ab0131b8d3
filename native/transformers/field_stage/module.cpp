// quarn_libs.transformers.field_stage: FieldStage, the abstract base of stages
// that work on columns or tuples of columns.
#include "common/module_entry.hpp"
#include "common/annotate.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/field_stage/field_stage.hpp"

QL_MODULE(field_stage, m) {
  using namespace ql::field_stage;
  py::object False = py::bool_(false);
  py::object None = py::none();

  m.attr("abc") = py::module_::import("abc");
  ql::import_names(m, "typing", {"Union"});
  m.attr("np") = py::module_::import("numpy");
  ql::import_names(m, "quarn_libs.transformers.stage_base", {"QuarnTransformer"});

  py::object cls =
      ql::Class(m, "FieldStage",
                "Represents a transformer that acts on columns or tuples of columns.\n\n"
                ":param cols_to_be_transformed: the column references to transform, in order: a column\n"
                "    position (an int) or a tuple of positions; a single int stands for a list of one\n"
                ":param pass_x_and_col_ref_only: when true, the per-reference operation receives the whole\n"
                "    matrix and the reference instead of the referenced column(s)\n"
                ":param delete_source_columns: when true, the referenced columns are deleted once all\n"
                "    references were applied")
          .abstract_base()
          .bases({m.attr("QuarnTransformer")})
          .init(&FieldStage::init,
                {"cols_to_be_transformed", {"pass_x_and_col_ref_only", False}, {"delete_source_columns", False}})
          .abstract_method("perform_transformation", &FieldStage::perform_transformation, {"X", "column_ref"})
          .abstract_method("is_colref_valid", &FieldStage::is_colref_valid, {"X", "column_ref"})
          .abstract_method("perform_delete", &FieldStage::perform_delete, {"X", "column_ref"})
          .method("is_valid", &FieldStage::is_valid, {"X"})
          .method("fit", &FieldStage::fit, {"X", {"y", None}})
          .method("transform", &FieldStage::transform, {"X"})
          .finish();

  py::module_ builtins = py::module_::import("builtins");
  py::object ndarray = m.attr("np").attr("ndarray");
  py::object boolean = builtins.attr("bool");
  py::object union_type = m.attr("Union");
  py::object ref_type = union_type[py::make_tuple(builtins.attr("tuple"), builtins.attr("int"))];
  ql::annotate_member(cls, "__init__",
                      {{"cols_to_be_transformed", union_type[py::make_tuple(builtins.attr("list"), builtins.attr("int"))]},
                       {"pass_x_and_col_ref_only", boolean},
                       {"delete_source_columns", boolean}});
  ql::annotate_member(cls, "perform_transformation", {{"X", ndarray}, {"column_ref", ref_type}, {"return", ndarray}});
  ql::annotate_member(cls, "is_colref_valid", {{"X", ndarray}, {"column_ref", ref_type}, {"return", boolean}});
  ql::annotate_member(cls, "perform_delete", {{"X", ndarray}, {"column_ref", ref_type}, {"return", ndarray}});
  ql::annotate_member(cls, "is_valid", {{"X", ndarray}, {"return", boolean}});
  ql::annotate_member(cls, "fit", {{"X", ndarray}, {"y", ndarray}});
  ql::annotate_member(cls, "transform", {{"X", ndarray}, {"return", ndarray}});
}
