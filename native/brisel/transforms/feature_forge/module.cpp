// quarn_libs.brisel.transforms.feature_forge: the feature-engineering
// transforms, the feature selectors, the frame stages, the candidate
// search-space descriptors and the transform-name catalogue.
#include "common/module_entry.hpp"
#include "brisel/transforms/feature_forge/catalogue.hpp"
#include "brisel/transforms/feature_forge/ff_common.hpp"
#include "brisel/transforms/feature_forge/frame_tools.hpp"
#include "brisel/transforms/feature_forge/stages.hpp"

// The body runs top to bottom once, at import. Every name it sets on m is what globals() in the
// other files returns at call time, so an import must come before any registration or call that
// reads it: ABC before register_descriptors, and BriselTransformer before base.
QL_MODULE(feature_forge, m) {
  using namespace ql::feature_forge;

  // pd, np and uuid are read through globals(): np by the NumPy route of replace_nan_and_inf, and
  // uuid by uuid_text for the identities named_uid builds.
  m.attr("pd") = py::module_::import("pandas");
  m.attr("np") = py::module_::import("numpy");
  m.attr("uuid") = py::module_::import("uuid");
  ql::import_names(m, "sklearn.feature_selection", {"SelectKBest", "f_classif", "f_regression"});
  m.attr("operator") = py::module_::import("operator");
  ql::import_names(m, "sklearn.preprocessing", {"OneHotEncoder", "StandardScaler", "MinMaxScaler"});
  ql::import_names(m, "sklearn.decomposition", {"PCA", "FastICA"});
  ql::import_names(m, "sklearn.kernel_approximation", {"Nystroem"});
  ql::import_names(m, "sklearn.cluster", {"FeatureAgglomeration"});
  m.attr("inspect") = py::module_::import("inspect");
  m.attr("random") = py::module_::import("random");
  // run_in_pool makes its pool through this name, as multiprocessing.Pool(n_jobs), anew at each
  // call.
  m.attr("multiprocessing") = py::module_::import("multiprocessing");
  m.attr("copy") = py::module_::import("copy");
  ql::import_names(m, "quarn_libs.brisel.transforms.estimator_shim", {"BriselTransformer"});
  m.attr("FC") = py::module_::import("quarn_libs.utils.col_checks");
  ql::import_names(m, "sklearn.preprocessing", {"KBinsDiscretizer"});
  m.attr("RowOps") = py::module_::import("quarn_libs.brisel.transforms.row_ops");
  // Replaced below by this module's own FrameTools; imported for its loading.
  ql::import_names(m, "quarn_libs.utils.frame_tools", {"FrameTools"});
  // abc's ABC is the base register_descriptors gives AbstractCandidatesSpaceDescriptor, so it must
  // be set before that call.
  ql::import_names(m, "abc", {"ABC", "abstractmethod"});

  // Keys and kind words of the column lineage descriptors.
  m.attr("JSON_FUNCTION_NAME_TOKEN") = py::str("functionName");
  // get_json_for_name builds {'featureName': str(name), 'type': 'feature'} from JSON_TYPE_TOKEN
  // and JSON_TYPE_FEATURE_VALUE. build_json_objects falls back on it for every name its map lacks.
  m.attr("JSON_PARAMETER_TOKEN") = py::str("parameter");
  m.attr("JSON_TYPE_TOKEN") = py::str("type");
  m.attr("JSON_TYPE_FEATURE_VALUE") = py::str("feature");
  m.attr("JSON_TYPE_FUNCTION_VALUE") = py::str("function");

  // Concatenates, in order, the lists FrameTools.get_basic_types gives for each word. The lookup
  // goes through the module's FrameTools at call time, so it reaches the class defined below, not
  // the imported one.
  ql::def(m, "resolve_basic_datatypes", resolve_basic_datatypes, {"datatypes"});

  const py::object None = py::none();
  // base is the imported BriselTransformer, the Python base of the stage classes declared here:
  // Tproxy, TNoOp, DropTransform and PreprocessDF.
  const py::object base = m.attr("BriselTransformer");
  const ql::Params fit_params = {"X", "y"};
  // These are shared parameter lists: fit(X, y) and transform(df, n_jobs=1), with n_jobs the int 1
  // when omitted.
  const ql::Params stage_transform_params = {"df", {"n_jobs", py::int_(1)}};

  register_descriptors(m);  // AbstractCandidatesSpaceDescriptor, SingletonCandidateSpaceDescriptor,
                            // CandidatesSpaceDescriptor

  ql::Class(m, "DatasetS")
      .init(DatasetS::init, {"dataframe"})
      .method("AddNewColumns", DatasetS::AddNewColumns, {"fun"})
      .static_method("GetTargetType", DatasetS::GetTargetType, {"y"})
      .finish();

  ql::Class(m, "MakeDFReady")
      .init(MakeDFReady::init, {})
      .method("transform", MakeDFReady::transform, {"X", {"n_jobs", py::int_(1)}})
      .method("fit", MakeDFReady::fit, fit_params)
      .finish();

  register_selectors(m);  // FS1, FS2, FS3

  // Unlike the fit_params of the other stages here, Tproxy's fit takes col_names and col_dtypes as
  // required arguments after X and y.
  ql::Class(m, "Tproxy")
      .bases({base})
      .init(Tproxy::init, {"trobj"})
      .method("fit", Tproxy::fit, {"X", "y", "col_names", "col_dtypes"})
      .method("transform", Tproxy::transform, {"X", {"n_jobs", py::int_(1)}})
      .finish();

  // Rebinds FrameTools over the class imported above. From here on, every globals('FrameTools')
  // lookup in frame_tools.cpp and generated_columns.cpp, such as cleaned_block's call of
  // replace_nan_and_inf, reaches these static methods.
  ql::Class(m, "FrameTools")
      .static_method("NumericDataTypes", FrameTools::NumericDataTypes, {})
      .static_method("IntDataTypes", FrameTools::IntDataTypes, {})
      .static_method("FloatDataTypes", FrameTools::FloatDataTypes, {})
      .static_method("get_basic_types", FrameTools::get_basic_types, {"cat"})
      .static_method("replace_nan_and_inf", FrameTools::replace_nan_and_inf, {"col"})
      .static_method("all_feats_numeric", FrameTools::all_feats_numeric, {"df"})
      .static_method("get_unique_column_name", FrameTools::get_unique_column_name,
                     {"proposed_name", "existing_name_list"})
      .static_method("get_json_for_name", FrameTools::get_json_for_name, {"name"})
      .static_method("build_json_objects", FrameTools::build_json_objects, {"names", "name_to_json_map"})
      .finish();

  ql::Class(m, "TNoOp")
      .bases({base})
      .init(TNoOp::init, {"fun", "name", "datatypes", "feat_constraints", {"tgraph", None}})
      .method("transform", TNoOp::transform, stage_transform_params)
      .method("fit", TNoOp::fit, fit_params)
      .finish();

  register_transforms(m);  // TA1, TA2, TGen, TB1, TB2, TAM

  ql::Class(m, "DropTransform")
      .bases({base})
      .init(DropTransform::init, {"columnStrCommaSep"})
      .method("transform", DropTransform::transform, stage_transform_params)
      .method("fit", DropTransform::fit, fit_params)
      .finish();

  // With no init, TransformBase only gathers the catalogue's static methods. GetTransformObj
  // defaults tgraph to None and apply_all to True.
  ql::Class(m, "TransformBase")
      .static_method("ValidatedTransformNames", TransformBase::ValidatedTransformNames, {"list_names"})
      .static_method("GetAllTransformNames", TransformBase::GetAllTransformNames, {})
      .static_method("GetAllUnaryTransformNames", TransformBase::GetAllUnaryTransformNames, {})
      .static_method("GetAllBinaryTransformNames", TransformBase::GetAllBinaryTransformNames, {})
      .static_method("GetCommutativeTransformNames", TransformBase::GetCommutativeTransformNames, {})
      .static_method("GetTransformObj", GetTransformObj, {"trName", {"tgraph", None}, {"apply_all", py::bool_(true)}})
      .finish();

  ql::Class(m, "PreprocessDF")
      .bases({base})
      .init(PreprocessDF::init, {})
      .method("transform", PreprocessDF::transform, stage_transform_params)
      .method("fit", PreprocessDF::fit, fit_params)
      .finish();
}
