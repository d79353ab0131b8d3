// quarn_libs.brisel.transforms.feature_forge: the feature-engineering
// transforms, the feature selectors, the frame stages, the candidate
// search-space descriptors and the transform-name catalogue.
#include "common/module_entry.hpp"
#include "brisel/transforms/feature_forge/ff_common.hpp"

QL_MODULE(feature_forge, m) {
  using namespace ql::feature_forge;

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
  m.attr("multiprocessing") = py::module_::import("multiprocessing");
  m.attr("copy") = py::module_::import("copy");
  ql::import_names(m, "quarn_libs.brisel.transforms.estimator_shim", {"BriselTransformer"});
  m.attr("FC") = py::module_::import("quarn_libs.utils.col_checks");
  ql::import_names(m, "sklearn.preprocessing", {"KBinsDiscretizer"});
  m.attr("RowOps") = py::module_::import("quarn_libs.brisel.transforms.row_ops");
  // Replaced below by this module's own FrameTools; imported for its loading.
  ql::import_names(m, "quarn_libs.utils.frame_tools", {"FrameTools"});
  ql::import_names(m, "abc", {"ABC", "abstractmethod"});

  // Keys and kind words of the column lineage descriptors.
  m.attr("JSON_FUNCTION_NAME_TOKEN") = py::str("functionName");
  m.attr("JSON_PARAMETER_TOKEN") = py::str("parameter");
  m.attr("JSON_TYPE_TOKEN") = py::str("type");
  m.attr("JSON_TYPE_FEATURE_VALUE") = py::str("feature");
  m.attr("JSON_TYPE_FUNCTION_VALUE") = py::str("function");

  ql::def(m, "resolve_basic_datatypes", resolve_basic_datatypes, {"datatypes"});

  register_descriptors(m);   // AbstractCandidatesSpaceDescriptor, SingletonCandidateSpaceDescriptor,
                             // CandidatesSpaceDescriptor
  register_DatasetS(m);
  register_MakeDFReady(m);
  register_selectors(m);     // FS1, FS2, FS3
  register_Tproxy(m);
  register_FrameTools(m);
  register_TNoOp(m);
  register_TA1(m);
  register_TA2(m);
  register_TGen(m);
  register_TB1(m);
  register_TB2(m);
  register_TAM(m);
  register_DropTransform(m);
  register_TransformBase(m);
  register_PreprocessDF(m);
}
