// The classes of quarn_libs.brisel.transforms.feature_forge_more, one struct
// per class holding its methods. Parameters are the Python ones, self first.
#pragma once

#include <pybind11/pybind11.h>

#include "common/module_globals.hpp"

namespace ql::feature_forge_more {

namespace py = pybind11;

// init stores the imputer as sklimputr, asking it to keep empty columns where its constructor
// accepts that. fit must run before transform, because transform casts its result to the dtypes_
// that fit records.
struct ImputerWrapper {
  static void init(py::object self);
  // Fits sklimputr on X and y, records X.dtypes as dtypes_ and returns self.
  static py::object fit(py::object self, py::object X, py::object y);
  // Rebuilds a frame with X's columns and index. Columns the imputer dropped as empty come back
  // from X, with missing values as 0.
  static py::object transform(py::object self, py::object X);
};

struct StringLabeler {
  static void init(py::object self, py::object drop_string_cols, py::object datetime_to_epoch, py::object col_names,
                   py::object col_dtypes);
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes);
  static py::object transform(py::object self, py::object X);
  static py::object get_epochs_from_datetime(py::object self, py::object column);
  static py::object get_labels(py::object column, py::object label_map);
  static py::object get_label_map(py::object dfc);
};

// fit learns hsh_, the row count for each distinct key of the first column. transform and get_hsh
// look keys up by label, so a key unseen in fit gives NaN.
struct Frequency {
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
  static py::object get_hsh(py::object self, py::object x);
};

struct Pair {
  static void init(py::object self);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
  static py::object get_hsh(py::object self, py::object x);
};

// The five group-by aggregates differ only in the statistic they learn.
enum class Stat { Mean, Std, Median, Min, Max };

// fit learns aggs, statistic S of the second column for each key of the first. It uses the kernels
// where they read both columns, else the library's group-by. A failing fit prints the columns and
// rethrows.
template <Stat S>
struct GroupBy {
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
  // Looks x up in aggs by label: a tuple is one key, and an unseen key gives NaN.
  static py::object get_val(py::object self, py::object x);
};

using GroupByMean = GroupBy<Stat::Mean>;
using GroupByStd = GroupBy<Stat::Std>;
using GroupByMedian = GroupBy<Stat::Median>;
using GroupByMin = GroupBy<Stat::Min>;
using GroupByMax = GroupBy<Stat::Max>;

struct NXOR {
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
};

struct ClusterDBSCAN {
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
};

struct IsolationForestAnomaly {
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
};

// init gives uid, long_name and name one generated id. fit returns self unchanged, and transform
// returns X.values.
struct ToValues {
  static void init(py::object self);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
};

}  // namespace ql::feature_forge_more
