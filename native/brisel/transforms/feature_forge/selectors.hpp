// The feature selectors, one struct per class holding its methods as
// register_selectors.cpp attaches them; `self` comes first (selectors.cpp).
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

// The greedy arg-max shared by FS1 and FS2: the must-keep positions, then up
// to k_ positions of decreasing score, ties to the lowest position, all sorted.
py::object find_k_top_indices(py::object self, py::object fs_scores);

// Univariate scores.
struct FS1 {
  static void init(py::object self, py::object cols_ids_must_keep, py::object additional_col_count_to_keep,
                   py::object ptype);
  static py::object transform(py::object self, py::object X, py::object n_jobs);
  static py::object fit(py::object self, py::object X, py::object y);
};

// Model importances.
struct FS2 {
  static void init(py::object self, py::object cols_ids_must_keep, py::object additional_col_count_to_keep,
                   py::object ptype, py::object eval_algo);
  static py::object transform(py::object self, py::object X, py::object n_jobs);
  static py::object fit(py::object self, py::object X, py::object y);
};

// Removal of listed columns.
struct FS3 {
  static void init(py::object self, py::object colids_to_remove);
  static py::object fit(py::object self, py::object X, py::object y);
  static py::object transform(py::object self, py::object X);
};

}  // namespace ql::feature_forge
