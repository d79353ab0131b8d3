// quarn_libs.transformers.field_stage: FieldStage, the abstract base of stages
// that work on columns or tuples of columns.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/field_stage/field_stage.hpp"

// Registers FieldStage as an abstract subclass of QuarnTransformer. The np and Union attributes
// set on the module just below are read again further down to build the annotations.
QL_MODULE(field_stage, m) {
  using namespace ql::field_stage;
  // Default values for the two boolean switches and for fit's y.
  py::object False = py::bool_(false);
  py::object None = py::none();

  m.attr("abc") = py::module_::import("abc");
  ql::import_names(m, "typing", {"Union"});
  m.attr("np") = py::module_::import("numpy");
  ql::import_names(m, "quarn_libs.transformers.stage_base", {"QuarnTransformer"});

  // Declared types: stored, never enforced.
  py::module_ builtins = py::module_::import("builtins");
  py::object ndarray = m.attr("np").attr("ndarray");
  py::object boolean = builtins.attr("bool");
  py::object union_type = m.attr("Union");
  // Union[tuple, int] annotates column_ref: either a single position or a tuple of positions,
  // matching the elements of cols_to_be_transformed.
  py::object ref_type = union_type[py::make_tuple(builtins.attr("tuple"), builtins.attr("int"))];
  // These two Param objects are shared by several method signatures below.
  const ql::Param X = ql::Param("X").annotated(ndarray);
  const ql::Param column_ref = ql::Param("column_ref").annotated(ref_type);

  // perform_transformation, is_colref_valid and perform_delete are registered as abstract methods
  // whose C++ bodies only raise NotImplementedError. is_valid and transform call them through
  // self, so a subclass's overrides are the ones that run. The constructor's Union[list, int]
  // annotation mirrors init, which wraps a lone int into a list.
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
            {ql::Param("cols_to_be_transformed")
                 .annotated(union_type[py::make_tuple(builtins.attr("list"), builtins.attr("int"))]),
             ql::Param("pass_x_and_col_ref_only", False).annotated(boolean),
             ql::Param("delete_source_columns", False).annotated(boolean)})
      .abstract_method("perform_transformation", &FieldStage::perform_transformation,
                       {X, column_ref, ql::returns(ndarray)})
      .abstract_method("is_colref_valid", &FieldStage::is_colref_valid, {X, column_ref, ql::returns(boolean)})
      .abstract_method("perform_delete", &FieldStage::perform_delete, {X, column_ref, ql::returns(ndarray)})
      .method("is_valid", &FieldStage::is_valid, {X, ql::returns(boolean)})
      .method("fit", &FieldStage::fit, {X, ql::Param("y", None).annotated(ndarray)})
      .method("transform", &FieldStage::transform, {X, ql::returns(ndarray)})
      .finish();
}
