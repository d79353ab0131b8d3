// quarn_libs.detectors.date_time.calendar_probe: finds the columns of a data
// matrix that hold dates.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "detectors/date_time/calendar_probe/detector.hpp"

// The names imported here are read back from m further down: LeanProbe becomes the base class and
// List builds a return annotation. These imports must therefore run before the class is built.
QL_MODULE(calendar_probe, m) {
  using ql::calendar_probe::DateDatasetDetector;
  // None is the default value of the two optional constructor parameters.
  py::object None = py::none();
  m.attr("logging") = py::module_::import("logging");
  ql::import_names(m, "typing", {"List"});
  m.attr("np") = py::module_::import("numpy");
  m.attr("pd") = py::module_::import("pandas");
  ql::import_names(m, "quarn_libs.utils.prep_kernels",
                   {"setValueOrDefault", "global_missing_values_reference_list", "numpy_whatis", "FCplus"});
  ql::import_names(m, "quarn_libs.detectors.lean_probe", {"LeanProbe"});

  // Declared types: stored, never enforced.
  py::object ndarray = m.attr("np").attr("ndarray");
  // builtins supplies int and bool for the return annotations of the three methods.
  py::object builtins = py::module_::import("builtins");
  // Because the class derives from LeanProbe, the is_valid it inherits runs this class's detect.
  // The two trailing parameters default to None, so only X and y are required.
  ql::Class(m, "DateDatasetDetector",
            "DateDatasetDetector class for detecting columns with date.\n\n"
            "    :param X: numpy array, the data\n"
            "    :param y: numpy array, the target\n"
            "    :param column_headers_list: optional list of column names (strings)\n"
            "    :param missing_values_reference_list: optional list of missing values")
      .bases({m.attr("LeanProbe")})
      .init(&DateDatasetDetector::init,
            {ql::Param("X").annotated(ndarray), ql::Param("y").annotated(ndarray), {"column_headers_list", None},
             {"missing_values_reference_list", None}})
      .method("get_date_columns_indices", &DateDatasetDetector::get_date_columns_indices,
              {ql::returns(m.attr("List")[builtins.attr("int")])}, "Returns columns indices where date was found.")
      .method("get_date_columns", &DateDatasetDetector::get_date_columns, {ql::returns(ndarray)},
              "Returns columns where date was found.")
      .method("detect", &DateDatasetDetector::detect, {ql::returns(builtins.attr("bool"))},
              "Find out which columns are date columns. Returns True if date column is detected otherwise returns False.")
      .finish();
}
