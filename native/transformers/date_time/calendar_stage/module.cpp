// quarn_libs.transformers.date_time.calendar_stage: the date transformer, which
// finds the date columns at fit and expands them into calendar parts and
// timestamps at every transform.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/date_time/calendar_stage/date_transformer.hpp"

QL_MODULE(calendar_stage, m) {
  using ql::calendar_stage::DateTransformer;
  py::object None = py::none();
  py::object False = py::bool_(false);
  py::object True = py::bool_(true);
  m.attr("np") = py::module_::import("numpy");
  ql::import_names(m, "sklearn.base", {"BaseEstimator", "TransformerMixin"});
  ql::import_names(m, "quarn_libs.detectors.date_time.calendar_probe", {"DateDatasetDetector"});
  ql::import_names(m, "quarn_libs.transformers.date_time.calendar_aggs", {"apply_date_aggregations"});
  ql::import_names(m, "quarn_libs.transformers.exportable", {"ColumnSelector"});
  // constancy_from_expansion compares this imported get_constant_column_indices_missingvalues with
  // the one in prep_kernels; if the global is replaced, fit tests the expanded array itself.
  ql::import_names(m, "quarn_libs.utils.prep_kernels",
                   {"global_missing_values_reference_list", "get_constant_column_indices_missingvalues",
                    "transform_row"});

  // Declared types: stored, never enforced; `fit` returns the class itself.
  py::object ndarray = m.attr("np").attr("ndarray");
  // fit rejects column_headers_list and missing_values_reference_list unless each is an exact list
  // or None, whatever this annotation says.
  py::object list_type = py::module_::import("builtins").attr("list");
  // The sklearn bases supply get_params and fit_transform. In init, options None becomes ["all"]
  // and missing_values_reference_list None becomes the module-wide list.
  ql::Class(m, "DateTransformer",
            "Detects date columns on an input array and adds new feature columns for each detected date column.")
      .bases({m.attr("BaseEstimator"), m.attr("TransformerMixin")})
      .init(&DateTransformer::init, {{"options", None},
                                     {"delete_source_columns", False},
                                     {"column_headers_list", None},
                                     {"missing_values_reference_list", None},
                                     {"activate_flag", True},
                                     {"float32_processing_flag", True}})
      .method("fit", &DateTransformer::fit,
              {ql::Param("X").annotated(ndarray), ql::Param("y", None).annotated(ndarray),
               ql::Param("column_headers_list", None).annotated(list_type),
               ql::Param("missing_values_reference_list", None).annotated(list_type), ql::returns_own_class()})
      .method("transform", &DateTransformer::transform, {ql::Param("X").annotated(ndarray), ql::returns(ndarray)})
      .finish();
}
