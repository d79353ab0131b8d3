// quarn_libs.transformers.lean_stage: LeanStage, a stage that is valid on data
// when fit_transform runs on them.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/lean_stage/lean_stage.hpp"

QL_MODULE(lean_stage, m) {
  using namespace ql::lean_stage;

  m.attr("np") = py::module_::import("numpy");
  m.attr("logging") = py::module_::import("logging");
  // QuarnTransformer has to be imported into this module first, because the class below names it
  // as its base through m.attr.
  ql::import_names(m, "quarn_libs.transformers.stage_base", {"QuarnTransformer"});

  // The constructor takes no parameters beyond self, and is_valid's annotations are the
  // numpy.ndarray and builtins bool objects themselves rather than strings.
  ql::Class(m, "LeanStage")
      .bases({m.attr("QuarnTransformer")})
      .init(&LeanStage::init, {})
      .method("is_valid", &LeanStage::is_valid,
              {ql::Param("X").annotated(m.attr("np").attr("ndarray")),
               ql::returns(py::module_::import("builtins").attr("bool"))})
      .finish();
}
