// quarn_libs.sklearn.extra_metrics: loading it teaches scikit-learn root mean
// squared (log) error and the normalised Gini coefficient as scorers, and the
// composite scorer where quarn_common provides one.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "sklearn/extra_metrics/extra_metrics.hpp"

QL_MODULE(extra_metrics, m) {
  using ql::extra_metrics::ExtraMetrics;
  const py::object none = py::none();

  m.attr("np") = py::module_::import("numpy");
  // `from sklearn import metrics`: the submodule, loaded if nobody has yet.
  m.attr("me") = py::module_::import("sklearn.metrics");
  ql::import_names(m, "sklearn.metrics", {"SCORERS", "make_scorer", "mean_squared_log_error", "mean_squared_error"});
  try {
    ql::import_names(m, "quarn_common.sklearn.composite_scorer", {"CompositeScorer"});
  } catch (py::error_already_set& e) {
    // The composite scorer is optional: any failure to load it leaves it out.
    if (!e.matches(PyExc_Exception)) throw;
  }

  ql::Class(m, "ExtraMetrics")
      .init(&ExtraMetrics::init, {})
      .static_method("root_mean_squared_log_error", &ExtraMetrics::root_mean_squared_log_error,
                     {"y_true", "y_pred", {"sample_weight", none}, {"multioutput", py::str("uniform_average")}})
      .static_method("root_mean_squared_error", &ExtraMetrics::root_mean_squared_error,
                     {"y_true", "y_pred", {"sample_weight", none}, {"multioutput", py::str("uniform_average")}})
      .static_method("gini", &ExtraMetrics::gini, {"actual", "pred"})
      .static_method("normalized_gini_coefficient", &ExtraMetrics::normalized_gini_coefficient, {"a", "p"})
      .finish();
  m.attr("extraMetrics") = m.attr("ExtraMetrics")();
}
