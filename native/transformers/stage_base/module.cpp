// quarn_libs.transformers.stage_base: QuarnTransformer, the abstract root of
// every stage: `fit` tunes the stage to the data, `transform` changes the data
// as `fit` decided, and the optimisation interface comes with it.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"

namespace {

// The contract of every stage; reached through super(), the bodies do nothing.
struct QuarnTransformer {
  static void fit(py::object, py::object, py::object) {}
  static void transform(py::object, py::object) {}
};

}  // namespace

QL_MODULE(stage_base, m) {
  py::object None = py::none();

  ql::import_names(m, "abc", {"ABC", "abstractmethod"});
  m.attr("sklearn") = py::module_::import("sklearn");
  m.attr("np") = py::module_::import("numpy");
  ql::import_names(m, "quarn_libs.mixins.optimization", {"OptimizationParametersMixin"});

  py::object ndarray = m.attr("np").attr("ndarray");
  ql::Class(m, "QuarnTransformer")
      .abstract_base()
      .bases({m.attr("ABC"), m.attr("sklearn").attr("base").attr("TransformerMixin"),
              m.attr("OptimizationParametersMixin")})
      .abstract_method("fit", &QuarnTransformer::fit,
                       {ql::Param("X").annotated(ndarray), ql::Param("y", None).annotated(ndarray),
                        ql::returns(py::str("QuarnTransformer"))})
      .abstract_method("transform", &QuarnTransformer::transform,
                       {ql::Param("X").annotated(ndarray), ql::returns(ndarray)})
      .finish();
}
