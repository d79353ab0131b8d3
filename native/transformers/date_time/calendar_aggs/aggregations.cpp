/*
 * Forwards the Python-level apply_date_aggregations to the shared date expansion and returns its
 * array and headers as one pair.
 */
#include "transformers/date_time/calendar_aggs/aggregations.hpp"

#include "common/dates/date_expand.hpp"

namespace ql::calendar_aggs {

py::tuple apply_date_aggregations(py::object X, py::object date_column_indices, py::object options,
                                  py::object delete_source_columns, py::object column_headers_list,
                                  py::object one_timestamp_type_flag, py::object float32_processing_flag) {
  // No missing-value markers are passed (None), whereas DateTransformer's expansion passes its
  // missing_values_reference_list.
  dates::Expansion e = dates::expand_dates(X, date_column_indices, options, delete_source_columns,
                                           column_headers_list, one_timestamp_type_flag,
                                           float32_processing_flag, py::none());
  // Only the array and headers leave; the expansion's other fields are dropped.
  return py::make_tuple(e.array, e.headers);
}

}  // namespace ql::calendar_aggs
