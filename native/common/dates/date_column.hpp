// One date column read once: texts in the common layouts are parsed natively
// into nanoseconds; anything else goes to pandas' to_datetime, whose answer
// (or error) then stands. The sixteen date-part results are computed from that
// one reading, with the values and types pandas gives for the same column.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace ql::dates {

namespace py = pybind11;

// The date-part stages in the order of the clock_parts module.
enum class DateStage : int {
  Day, Hour, DayOfWeek, DayOfYear, Week, Month, Year, Second, Minute,
  ToSeconds, ToFloatTimestamp, ToTimestamp, Timestamp, FloatTimestamp, Datetime, FloatTimestamp32,
};
constexpr int kDateStageCount = 16;

struct DateColumn {
  // True when `ns` holds the instants, without time zone (kNaT where missing).
  bool naive = false;
  bool any_missing = false;
  std::vector<int64_t> ns;
  // pandas' conversion when the instants are not plain naive nanoseconds
  // (a time zone, or whatever else pandas returned).
  py::object converted;
};

// Reads a column as `pandas.to_datetime(x)` does. Texts equal to one of
// `markers` (None: no markers) are read as missing dates.
DateColumn read_date_column(py::handle x, py::handle markers);

// A list of markers copied as it stands now (any other value as it is), for
// a call that compares entries with them: a comparison may change the list.
py::object markers_now(py::handle markers);

// What a date-part stage's function returns for the column: a NumPy array (or
// pandas' own object where pandas computed the column). The float timestamps
// of missing dates are NaN.
py::object date_stage_result(const DateColumn& col, DateStage stage);

// Object arrays: values are written as NumPy's cast to object writes them,
// each slot's reference (None in a new array) being replaced.
//
// A stage's result (of date_stage_result) into one column of `rows` entries,
// `stride` elements apart.
void write_result_objects(py::handle result, size_t rows, PyObject** out, Py_ssize_t stride);

// Several stages of one naively read column, row by row: row i's value of
// stages[k] goes to out[i * row_stride + offsets[k]]. Each date is taken apart
// once for all its parts.
void write_naive_objects(const DateColumn& col, const std::vector<DateStage>& stages,
                         const std::vector<Py_ssize_t>& offsets, PyObject** out, Py_ssize_t row_stride);

// For each stage, whether its column, as write_naive_objects writes it, holds
// anything but exactly one value once the missing dates are left out: what
// the kernels' constant-column test answers on those objects when missing
// dates count as missing and no number is a marker. Read from the instants,
// without writing an object, and stopping once every stage has shown two
// values. False (nothing decided) when a stage writes integers beyond 2^53
// (timestamps, date-times), which that test leaves to its full route.
bool naive_stages_not_constant(const DateColumn& col, const std::vector<DateStage>& stages,
                               std::vector<std::uint8_t>& not_constant);

}  // namespace ql::dates

namespace ql::dates {

// The class name of each stage in the clock_parts module.
const char* stage_class_name(DateStage stage);

}  // namespace ql::dates
