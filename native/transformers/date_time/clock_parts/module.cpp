// quarn_libs.transformers.date_time.clock_parts: sixteen column stages, each
// turning every selected date column into one calendar part, timestamp or the
// date-times themselves.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "transformers/date_time/clock_parts/stages.hpp"

// Registers one stage class per DateStage value, sixteen in all, each named by stage_class_name.
QL_MODULE(clock_parts, m) {
  using ql::dates::DateStage;
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");
  // register_stage reads m.attr("LeanFieldStage") as the base, so this import must come before any
  // registration.
  ql::import_names(m, "quarn_libs.transformers.lean_field_stage", {"LeanFieldStage"});
  ql::import_names(m, "datetime", {"datetime"});

  // Each class's constructor hands LeanFieldStage.__init__ a fresh one-column function of its
  // stage, ahead of the caller's arguments.
  ql::clock_parts::register_stage(m, DateStage::Day);
  ql::clock_parts::register_stage(m, DateStage::Hour);
  ql::clock_parts::register_stage(m, DateStage::DayOfWeek);
  ql::clock_parts::register_stage(m, DateStage::DayOfYear);
  ql::clock_parts::register_stage(m, DateStage::Week);
  ql::clock_parts::register_stage(m, DateStage::Month);
  ql::clock_parts::register_stage(m, DateStage::Year);
  ql::clock_parts::register_stage(m, DateStage::Second);
  ql::clock_parts::register_stage(m, DateStage::Minute);
  ql::clock_parts::register_stage(m, DateStage::ToSeconds);
  ql::clock_parts::register_stage(m, DateStage::ToFloatTimestamp);
  ql::clock_parts::register_stage(m, DateStage::ToTimestamp);
  ql::clock_parts::register_stage(m, DateStage::Timestamp);
  ql::clock_parts::register_stage(m, DateStage::FloatTimestamp);
  ql::clock_parts::register_stage(m, DateStage::Datetime);
  // calendar_aggs imports fifteen class names from this module, so stage_class_name must produce
  // each of them.
  ql::clock_parts::register_stage(m, DateStage::FloatTimestamp32);
}
