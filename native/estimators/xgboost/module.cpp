// quarn_libs.estimators.xgboost: XGBoost's classifier with a LabelEncoder in
// front, so it trains on labels of any kind and predicts labels of that kind.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "estimators/xgboost/xgb_classifier.hpp"

QL_MODULE(xgboost, m) {
  using ql::xgboost_wrapper::XGBClassifier;
  // This becomes false when xgboost cannot be imported. The module then still loads, but without
  // an XGBClassifier.
  bool have_library = true;
  try {
    m.attr("XGBClassifierBase") = ql::from_import("xgboost", "XGBClassifier");
  } catch (py::error_already_set& e) {
    // Only an ImportError is absorbed here; any other failure while importing xgboost propagates
    // out of module loading.
    if (!e.matches(PyExc_ImportError)) throw;
    have_library = false;
    m.attr("warning") = ql::from_import("logging", "warning");
    // The warning begins with the text of the import error, followed by the install hint.
    ql::log_warning(py::str("{}: quarn_libs.estimators.XGBClassifier will be unavailable. To install, run:\n"
                            "pip install 'quarn-libs[xgboost-wrapper]'")
                        .format(e.value()));
  }
  // This runs before the early return, so LabelEncoder is on the module either way. The class's
  // init creates its encoder from that name.
  ql::import_names(m, "sklearn.preprocessing", {"LabelEncoder"});
  if (!have_library) return;

  // set_class stores the finished class so the methods can reach the xgboost base through super.
  XGBClassifier::set_class(
      ql::Class(m, "XGBClassifier",
                "XGBoost's classifier that encodes the labels itself: fit takes labels of any sortable kind and "
                "predict answers in the same labels.")
          .bases({m.attr("XGBClassifierBase")})
          .init(&XGBClassifier::init, {ql::varkw("kwargs")})
          .method("fit", &XGBClassifier::fit, {"X", "y", ql::varkw("fit_params")})
          .method("predict", &XGBClassifier::predict, {"X", ql::varkw("predict_params")})
          .method("predict_proba", &XGBClassifier::predict_proba, {"X", ql::varargs("args"), ql::varkw("kwargs")})
          .method("apply", &XGBClassifier::apply, {"X", ql::varargs("args"), ql::varkw("kwargs")})
          .finish());
}
