// quarn_libs.brisel.transforms.feature_forge_more: the estimators the
// transform factory wraps (frequency, group-by aggregates, centred product,
// density clusters, anomaly flags) and the steps the engine applies directly
// (string labelling, the imputer wrapper, frame to array).
#include "common/module_entry.hpp"
#include "brisel/transforms/feature_forge_more/components.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"

// Binds each component's C++ functions as Python classes, with each method's argument names and
// defaults.
QL_MODULE(feature_forge_more, m) {
  using namespace ql::feature_forge_more;
  // Shared default values for the keyword arguments declared below.
  py::object None = py::none();
  py::object True = py::bool_(true);

  // The libraries and helper names are set as module attributes so that the component code can
  // look them up by name.
  m.attr("pd") = py::module_::import("pandas");
  m.attr("np") = py::module_::import("numpy");
  m.attr("FC") = py::module_::import("quarn_libs.utils.col_checks");
  m.attr("uuid") = py::module_::import("uuid");
  ql::import_names(m, "quarn_libs.brisel.transforms.feature_forge", {"FrameTools"});
  ql::import_names(m, "sklearn.preprocessing", {"LabelEncoder"});
  ql::import_names(m, "quarn_libs.brisel.transforms.estimator_shim", {"BriselTransformer"});
  ql::import_names(m, "sklearn.neighbors", {"KNeighborsClassifier"});
  ql::import_names(m, "sklearn.cluster", {"DBSCAN"});
  ql::import_names(m, "sklearn.preprocessing", {"StandardScaler"});
  ql::import_names(m, "sklearn.ensemble", {"IsolationForest"});
  // Older scikit-learn has Imputer in sklearn.preprocessing, and newer releases provide
  // SimpleImputer in sklearn.impute instead. Only an ImportError falls back to the newer name; any
  // other error propagates.
  try {
    m.attr("Imputer") = ql::from_import("sklearn.preprocessing", "Imputer");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    m.attr("Imputer") = ql::from_import("sklearn.impute", "SimpleImputer");
  }

  // ImputerWrapper's fit lists y as a required argument, unlike most estimators below, where y
  // defaults to None.
  ql::Class(m, "ImputerWrapper")
      .init(&ImputerWrapper::init, {})
      .method("fit", &ImputerWrapper::fit, {"X", "y"})
      .method("transform", &ImputerWrapper::transform, {"X"})
      .finish();

  // By default, free-text columns are dropped and date texts become epochs. Column names and
  // dtypes may be given here or at fit, where None falls back to the constructor's values.
  // get_labels and get_label_map are static, so they can be called without an instance.
  ql::Class(m, "StringLabeler")
      .init(&StringLabeler::init,
            {{"drop_string_cols", True}, {"datetime_to_epoch", True}, {"col_names", None}, {"col_dtypes", None}})
      .method("fit", &StringLabeler::fit, {"X", "y", {"col_names", None}, {"col_dtypes", None}})
      .method("transform", &StringLabeler::transform, {"X"})
      .method("get_epochs_from_datetime", &StringLabeler::get_epochs_from_datetime, {"column"})
      .static_method("get_labels", &StringLabeler::get_labels, {"column", "label_map"})
      .static_method("get_label_map", &StringLabeler::get_label_map, {"dfc"})
      .finish();

  // Frequency, the GroupBy classes and the numeric components are registered without an init, so
  // they take no constructor arguments.
  ql::Class(m, "Frequency")
      .method("fit", &Frequency::fit, {"X", {"y", None}})
      .method("transform", &Frequency::transform, {"X"})
      .method("get_hsh", &Frequency::get_hsh, {"x"})
      .finish();

  // Pair's init always raises ValueError, so the name can be imported but no instance can be
  // created from Python.
  ql::Class(m, "Pair")
      .init(&Pair::init, {})
      .method("fit", &Pair::fit, {"X", {"y", None}})
      .method("transform", &Pair::transform, {"X"})
      .method("get_hsh", &Pair::get_hsh, {"x"})
      .finish();

  ql::Class(m, "GroupByMean")
      .method("fit", &GroupByMean::fit, {"X", {"y", None}})
      .method("transform", &GroupByMean::transform, {"X"})
      .method("get_val", &GroupByMean::get_val, {"x"})
      .finish();

  ql::Class(m, "GroupByStd")
      .method("fit", &GroupByStd::fit, {"X", {"y", None}})
      .method("transform", &GroupByStd::transform, {"X"})
      .method("get_val", &GroupByStd::get_val, {"x"})
      .finish();

  ql::Class(m, "GroupByMedian")
      .method("fit", &GroupByMedian::fit, {"X", {"y", None}})
      .method("transform", &GroupByMedian::transform, {"X"})
      .method("get_val", &GroupByMedian::get_val, {"x"})
      .finish();

  ql::Class(m, "GroupByMin")
      .method("fit", &GroupByMin::fit, {"X", {"y", None}})
      .method("transform", &GroupByMin::transform, {"X"})
      .method("get_val", &GroupByMin::get_val, {"x"})
      .finish();

  ql::Class(m, "GroupByMax")
      .method("fit", &GroupByMax::fit, {"X", {"y", None}})
      .method("transform", &GroupByMax::transform, {"X"})
      .method("get_val", &GroupByMax::get_val, {"x"})
      .finish();

  ql::Class(m, "NXOR")
      .method("fit", &NXOR::fit, {"X", {"y", None}})
      .method("transform", &NXOR::transform, {"X"})
      .finish();

  ql::Class(m, "ClusterDBSCAN")
      .method("fit", &ClusterDBSCAN::fit, {"X", {"y", None}})
      .method("transform", &ClusterDBSCAN::transform, {"X"})
      .finish();

  ql::Class(m, "IsolationForestAnomaly")
      .method("fit", &IsolationForestAnomaly::fit, {"X", {"y", None}})
      .method("transform", &IsolationForestAnomaly::transform, {"X"})
      .finish();

  // ToValues is the only class here with a base class, BriselTransformer, imported above. Like
  // ImputerWrapper, its fit requires y.
  ql::Class(m, "ToValues")
      .bases({m.attr("BriselTransformer")})
      .init(&ToValues::init, {})
      .method("fit", &ToValues::fit, {"X", "y"})
      .method("transform", &ToValues::transform, {"X"})
      .finish();
}
