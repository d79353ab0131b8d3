// The stages the engine drives directly, one struct per class holding its
// methods as module.cpp attaches them; `self` comes first (stages.cpp).
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

// Holds a frame as df and forwards its two other methods to the prep_kernels class; GetTargetType
// takes no self.
struct DatasetS {
  static void init(py::object self, py::object dataframe);
  static py::object AddNewColumns(py::object self, py::object fun);
  static py::object GetTargetType(py::object y);
};

// Fit records the numeric column positions; transform needs fit to have run first and selects
// those positions.
struct MakeDFReady {
  static void init(py::object self);
  static py::object transform(py::object self, py::object X, py::object n_jobs);
  static py::object fit(py::object self, py::object X, py::object y);
};

// Wraps an already built transform object, adopting its identity and copying its new-column
// metadata after each transform.
struct Tproxy {
  static void init(py::object self, py::object trobj);
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes);
  static py::object transform(py::object self, py::object X, py::object n_jobs);
};

// Returns its input unchanged; fit only records an empty column list.
struct TNoOp {
  static void init(py::object self, py::object fun, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph);
  static py::object transform(py::object self, py::object df, py::object n_jobs);
  static py::object fit(py::object self, py::object X, py::object y);
};

// Removes one column label from the frame at transform; fit does nothing.
struct DropTransform {
  static void init(py::object self, py::object columnStrCommaSep);
  static py::object transform(py::object self, py::object df, py::object n_jobs);
  static py::object fit(py::object self, py::object X, py::object y);
};

// Turns object columns that pandas can read as dates into datetimes; fit does nothing.
struct PreprocessDF {
  static void init(py::object self);
  static py::object transform(py::object self, py::object df, py::object n_jobs);
  static py::object fit(py::object self, py::object X, py::object y);
};

}  // namespace ql::feature_forge
