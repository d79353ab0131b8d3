// quarn_libs.transformers.date_time.calendar_aggs: expands date columns into
// calendar parts and timestamps, one date-part stage per applied option.
#include "common/module_entry.hpp"
#include "common/annotate.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/date_time/calendar_aggs/aggregations.hpp"

QL_MODULE(calendar_aggs, m) {
  py::object None = py::none();
  py::object False = py::bool_(false);
  py::object True = py::bool_(true);
  py::list all_names;
  all_names.append("apply_date_aggregations");
  m.attr("__all__") = all_names;
  ql::import_names(m, "typing", {"Tuple", "List"});
  m.attr("np") = py::module_::import("numpy");
  ql::import_names(m, "quarn_libs.transformers.date_time.clock_parts",
                   {"DayOfWeekExtractTransformer", "MinuteExtractTransformer", "SecondExtractTransformer",
                    "YearExtractTransformer", "MonthExtractTransformer", "WeekExtractTransformer",
                    "DayOfYearExtractTransformer", "HourExtractTransformer", "DayExtractTransformer",
                    "DateToTimestampTransformer", "DateToFloatTimestampTransformer", "TimestampExtractTransformer",
                    "FloatTimestampExtractTransformer", "DatetimeExtractTransformer",
                    "FloatTimestampExtractTransformer32"});

  py::object fn = ql::def(m, "apply_date_aggregations", ql::calendar_aggs::apply_date_aggregations,
                          {"X", "date_column_indices", "options", {"delete_source_columns", False},
                           {"column_headers_list", None}, {"one_timestamp_type_flag", True},
                           {"float32_processing_flag", True}});
  py::object typing_list = m.attr("List");
  py::object ndarray = m.attr("np").attr("ndarray");
  py::object py_bool = py::module_::import("builtins").attr("bool");
  ql::annotate(fn, {{"X", ndarray},
                    {"date_column_indices", typing_list[py::module_::import("builtins").attr("int")]},
                    {"options", typing_list[py::module_::import("builtins").attr("str")]},
                    {"delete_source_columns", py_bool},
                    {"column_headers_list", typing_list[py::module_::import("builtins").attr("str")]},
                    {"one_timestamp_type_flag", py_bool},
                    {"float32_processing_flag", py_bool},
                    {"return", m.attr("Tuple")[py::make_tuple(ndarray, py::module_::import("builtins").attr("list"))]}});
}
