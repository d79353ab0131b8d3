// quarn_libs.brisel.transforms.estimator_shim: BriselTransformer, the base of
// every feature-engineering transform.
#include "brisel/transforms/estimator_shim/brisel_transformer.hpp"
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"

// brisel_class() looks the class up by the name "BriselTransformer", so it must be registered
// under exactly that name; the module attributes set first make those imports reachable from the
// module.
QL_MODULE(estimator_shim, m) {
  using namespace ql::estimator_shim;
  m.attr("inspect") = py::module_::import("inspect");
  // Imported before the class is made, since bases() reads TransformerMixin from the module
  // attribute.
  ql::import_names(m, "sklearn.base", {"TransformerMixin"});
  m.attr("random") = py::module_::import("random");
  m.attr("copy") = py::module_::import("copy");
  m.attr("numpy") = py::module_::import("numpy");

  // get_params takes deep with a default of True but never reads it. set_params accepts any
  // **params and always raises NotImplementedError. _get_repr and both column helpers are class
  // methods, so their first argument is the class.
  ql::Class(m, "BriselTransformer")
      .bases({m.attr("TransformerMixin")})
      .init(&BriselTransformer::init, {})
      .method("get_params", &BriselTransformer::get_params, {{"deep", py::bool_(true)}})
      .method("set_params", &BriselTransformer::set_params, {ql::varkw("params")})
      .method("__repr__", &BriselTransformer::repr, {})
      .class_method("_get_repr", &BriselTransformer::_get_repr, {"instance"})
      .method("reduce_count_of_candidates", &BriselTransformer::reduce_count_of_candidates,
              {"candidates", "max_feature_generate_one_node"})
      .method("reduce_count_of_candidates_from_search_space_descriptor",
              &BriselTransformer::reduce_count_of_candidates_from_search_space_descriptor,
              {"tree_desc", "max_feature_generate_one_node"})
      .method("get_obj_clone_or_new_class_obj", &BriselTransformer::get_obj_clone_or_new_class_obj, {"class_or_obj"})
      .class_method("safe_concat_columns", &BriselTransformer::safe_concat_columns, {"new_cols", "X"})
      .class_method("safe_computed_columns", &BriselTransformer::safe_computed_columns, {"new_cols", "X", "return_only_new"})
      .finish();
}
