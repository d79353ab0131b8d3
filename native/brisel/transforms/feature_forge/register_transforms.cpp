// The feature transforms TA1, TA2, TGen, TB1, TB2 and TAM, in the order of
// the module body, each with its methods in the order of its class body.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"

namespace ql::feature_forge {

// Registers the six transform classes on BriselTransformer. Each parameter list gives keyword
// names and defaults, so a Python caller must use exactly the names listed here, spelling
// included.
void register_transforms(py::module_& m) {
  const py::object None = py::none();
  const py::object base = m.attr("BriselTransformer");
  // Shared by every method registered as transform, and by TB2's tansform. It takes X, n_jobs
  // defaulting to 1 and return_new_cols_only defaulting to False.
  const ql::Params transform_params = {"X", {"n_jobs", py::int_(1)}, {"return_new_cols_only", py::bool_(false)}};
  // The three column descriptions default to None, so fit(X, y) works for TA1, TA2, TGen, TB1 and
  // TAM. TB2 registers its fit with X and y only.
  const ql::Params fit_params = {"X", "y", {"col_names", None}, {"col_dtypes", None}, {"col_as_json_objects", None}};
  // All three parameters are required, with no defaults. Every class uses this list for
  // get_candidates_space_descriptor, and every class but TB2 uses it for get_candidates.
  const ql::Params space_params = {"df", "col_names", "col_dtypes"};

  // Only fun is required here; every other init argument defaults to None, except apply_all, which
  // defaults to True. exec_tr's first keyword is colid here but i in TA2, TB1 and TB2, which
  // matters to keyword callers.
  ql::Class(m, "TA1")
      .bases({base})
      .init(TA1::init, {"fun", {"name", None}, {"datatypes", None}, {"feat_constraints", None}, {"tgraph", None},
                        {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                        {"col_as_json_objects", None}})
      .method("transform", TA1::transform, transform_params)
      .method("get_candidates_space_descriptor", TA1::get_candidates_space_descriptor, space_params)
      .method("get_candidates", TA1::get_candidates, space_params)
      .method("namestr", namestr, {"obj", "namespace"})
      .method("fit", TA1::fit, fit_params)
      .method("all_fc_satisifed", TA1::all_fc_satisifed, {"dfc", "col_name"})
      .method("exec_tr", TA1::exec_tr, {"colid", "df_"})
      .finish();

  // TA2 takes two datatype and constraint pairs, one for each operand, and all six leading
  // arguments are required. Each pair is checked by its own all_fc1 or all_fc2 method, both taking
  // dfc and dfcname.
  ql::Class(m, "TA2")
      .bases({base})
      .init(TA2::init, {"fun", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                        {"tgraph", None}, {"apply_all", py::bool_(true)}, {"col_names", None},
                        {"col_dtypes", None}, {"col_as_json_objects", None}})
      .method("transform", TA2::transform, transform_params)
      .method("get_candidates_space_descriptor", TA2::get_candidates_space_descriptor, space_params)
      .method("get_candidates", TA2::get_candidates, space_params)
      .method("exec_tr", TA2::exec_tr, {"i", "df_"})
      .method("namestr", namestr, {"obj", "namespace"})
      .method("fit", TA2::fit, fit_params)
      .method("all_fc1_satisifed", TA2::all_fc1_satisifed, {"dfc", "dfcname"})
      .method("all_fc2_satisifed", TA2::all_fc2_satisifed, {"dfc", "dfcname"})
      .finish();

  // TGen generalises the argument count: datatypes_list and feat_constraints_list are given
  // alongside arg_count. get_candidates_sub takes current_arg and colids_tuple_list, and
  // get_df_from_tuple_of_series is static, so it can be called on the class itself. Unlike TA1's,
  // this all_fc_satisifed takes the constraints (fcs) as its first argument.
  ql::Class(m, "TGen")
      .bases({base})
      .init(TGen::init, {"fun", "name", "arg_count", "datatypes_list", "feat_constraints_list", {"tgraph", None},
                         {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                         {"col_as_json_objects", None}})
      .method("transform", TGen::transform, transform_params)
      .method("get_candidates_space_descriptor", TGen::get_candidates_space_descriptor, space_params)
      .method("get_candidates", TGen::get_candidates, space_params)
      .method("get_candidates_sub", TGen::get_candidates_sub,
              {"df", "current_arg", "colids_tuple_list", "col_names", "col_dtypes"})
      .method("combined_param_name", TGen::combined_param_name, {"candidate_cols_ids", "col_names"})
      .method("namestr", namestr, {"obj", "namespace"})
      .static_method("get_df_from_tuple_of_series", TGen::get_df_from_tuple_of_series, {"tofseries"})
      .method("fit", TGen::fit, fit_params)
      .method("all_fc_satisifed", TGen::all_fc_satisifed, {"fcs", "dfc", "dfcname"})
      .finish();

  // TB1 receives tans_class in place of fun, and otherwise has the same init defaults and method
  // set as TA1.
  ql::Class(m, "TB1")
      .bases({base})
      .init(TB1::init, {"tans_class", "name", "datatypes", "feat_constraints", {"tgraph", None},
                        {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                        {"col_as_json_objects", None}})
      .method("transform", TB1::transform, transform_params)
      .method("get_candidates_space_descriptor", TB1::get_candidates_space_descriptor, space_params)
      .method("get_candidates", TB1::get_candidates, space_params)
      .method("namestr", namestr, {"obj", "namespace"})
      .method("fit", TB1::fit, fit_params)
      .method("all_fc_satisifed", TB1::all_fc_satisifed, {"dfc", "dfcname"})
      .method("exec_tr", TB1::exec_tr, {"i", "df_"})
      .finish();

  // TB2's init has no col_names, col_dtypes or col_as_json_objects parameters. Both tansform and
  // transform are registered, each bound to its own function, and both use the full transform
  // parameter list. Its all_fc checks take only dfc.
  ql::Class(m, "TB2")
      .bases({base})
      .init(TB2::init, {"tans_class", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                        {"tgraph", None}, {"apply_all", py::bool_(true)}})
      .method("tansform", TB2::tansform, transform_params)
      .method("get_candidates_space_descriptor", TB2::get_candidates_space_descriptor, space_params)
      .method("get_candidates", TB2::get_candidates, {"df"})
      .method("namestr", namestr, {"obj", "namespace"})
      .method("fit", TB2::fit, {"X", "y"})
      .method("all_fc1_satisifed", TB2::all_fc1_satisifed, {"dfc"})
      .method("all_fc2_satisifed", TB2::all_fc2_satisifed, {"dfc"})
      .method("exec_tr", TB2::exec_tr, {"i", "df_"})
      .method("transform", TB2::transform, transform_params)
      .finish();

  // TAM takes no datatypes or constraints, and it registers neither exec_tr nor namestr.
  ql::Class(m, "TAM")
      .bases({base})
      .init(TAM::init, {"tans_class", "name", {"tgraph", None}, {"apply_all", py::bool_(true)},
                        {"col_names", None}, {"col_dtypes", None}, {"col_as_json_objects", None}})
      .method("get_candidates_space_descriptor", TAM::get_candidates_space_descriptor, space_params)
      .method("get_candidates", TAM::get_candidates, space_params)
      .method("fit", TAM::fit, fit_params)
      .method("transform", TAM::transform, transform_params)
      .finish();
}

}  // namespace ql::feature_forge
