// The feature selectors FS1, FS2 and FS3.
#include "brisel/transforms/feature_forge/selectors.hpp"

namespace ql::feature_forge {

// Registers FS1, FS2 and FS3 as Python classes that derive from the module's BriselTransformer.
// That attribute must already be on `m`, because reading it raises otherwise.
void register_selectors(py::module_& m) {
  py::object base = m.attr("BriselTransformer");
  // This parameter list is shared by the transform of FS1 and FS2: X, plus n_jobs defaulting to 1.
  // FS3's transform takes X alone.
  const ql::Params transform_params = {"X", {"n_jobs", py::int_(1)}};

  // find_k_top_indices is bound as a method on FS1 and FS2. Their fit reaches it through self, so
  // a subclass override would be the one called.
  ql::Class(m, "FS1")
      .bases({base})
      .init(FS1::init, {"cols_ids_must_keep", "additional_col_count_to_keep", "ptype"})
      .method("transform", FS1::transform, transform_params)
      .method("fit", FS1::fit, {"X", "y"})
      .method("find_k_top_indices", find_k_top_indices, {"fs_scores"})
      .finish();

  ql::Class(m, "FS2")
      .bases({base})
      .init(FS2::init, {"cols_ids_must_keep", "additional_col_count_to_keep", "ptype", "eval_algo"})
      .method("transform", FS2::transform, transform_params)
      .method("fit", FS2::fit, {"X", "y"})
      .method("find_k_top_indices", find_k_top_indices, {"fs_scores"})
      .finish();

  ql::Class(m, "FS3")
      .bases({base})
      .init(FS3::init, {"colids_to_remove"})
      .method("fit", FS3::fit, {"X", "y"})
      .method("transform", FS3::transform, {"X"})
      .finish();
}

}  // namespace ql::feature_forge
