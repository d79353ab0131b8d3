// quarn_libs.transformers.date_time.calendar_aggs: expands date columns into
// calendar parts and timestamps, one date-part stage per applied option.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/date_time/calendar_aggs/aggregations.hpp"

// Builds the module: it exports the one function and makes numpy, typing names and the clock_parts
// stage classes attributes of the module.
QL_MODULE(calendar_aggs, m) {
  py::object None = py::none();
  py::object False = py::bool_(false);
  py::object True = py::bool_(true);
  py::list all_names;
  all_names.append("apply_date_aggregations");
  // __all__ limits a star import of this module to apply_date_aggregations.
  m.attr("__all__") = all_names;
  // Tuple and List become attributes of m, and the annotations below read them back from there.
  ql::import_names(m, "typing", {"Tuple", "List"});
  m.attr("np") = py::module_::import("numpy");
  // Importing these names loads the clock_parts module, which declares the date-part stage
  // classes, and binds each class here.
  ql::import_names(m, "quarn_libs.transformers.date_time.clock_parts",
                   {"DayOfWeekExtractTransformer", "MinuteExtractTransformer", "SecondExtractTransformer",
                    "YearExtractTransformer", "MonthExtractTransformer", "WeekExtractTransformer",
                    "DayOfYearExtractTransformer", "HourExtractTransformer", "DayExtractTransformer",
                    "DateToTimestampTransformer", "DateToFloatTimestampTransformer", "TimestampExtractTransformer",
                    "FloatTimestampExtractTransformer", "DatetimeExtractTransformer",
                    "FloatTimestampExtractTransformer32"});

  // Declared types: stored, never enforced.
  py::object builtins = py::module_::import("builtins");
  // List[int] and List[str] are made by subscripting typing.List, so the annotations are real
  // typing generics.
  py::object typing_list = m.attr("List");
  py::object ndarray = m.attr("np").attr("ndarray");
  py::object py_bool = builtins.attr("bool");
  // Defaults keep the source columns, leave column_headers_list as None and turn both flags on;
  // the return annotation is Tuple[np.ndarray, list].
  ql::def(m, "apply_date_aggregations", ql::calendar_aggs::apply_date_aggregations,
          {ql::Param("X").annotated(ndarray),
           ql::Param("date_column_indices").annotated(typing_list[builtins.attr("int")]),
           ql::Param("options").annotated(typing_list[builtins.attr("str")]),
           ql::Param("delete_source_columns", False).annotated(py_bool),
           ql::Param("column_headers_list", None).annotated(typing_list[builtins.attr("str")]),
           ql::Param("one_timestamp_type_flag", True).annotated(py_bool),
           ql::Param("float32_processing_flag", True).annotated(py_bool),
           ql::returns(m.attr("Tuple")[py::make_tuple(ndarray, builtins.attr("list"))])});
}
