// The feature transforms, one struct per class holding its methods as
// register_transforms.cpp attaches them; `self` comes first. Their shared
// steps, and the method namestr they all have, are in transform_common.hpp.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

namespace ql::feature_forge {

// A one-argument function applied to every feasible column (ta1.cpp).
struct TA1 {
  // The factory passes fun, name, datatypes and feat_constraints positionally and tgraph and
  // apply_all by keyword; col_names, col_dtypes and col_as_json_objects follow as the input
  // columns.
  static void init(py::object self, py::object fun, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph, py::object apply_all, py::object col_names,
                   py::object col_dtypes, py::object col_as_json_objects);
  // For TA1 the pool is used only when the graph's multiprocessing attribute is True itself; a
  // kept output of more than two dimensions becomes one column, which the join refuses.
  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes);
  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes);
  // With apply_all, colids_ holds the feasible positions under the graph's cap; without it, X must
  // have exactly one column, which becomes colids_ [0], else nothing is stored.
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes,
                        py::object col_as_json_objects);
  static bool all_fc_satisifed(py::object self, py::object dfc, py::object col_name);
  static py::object exec_tr(py::object self, py::object colid, py::object df_);
};

// A two-argument function applied to every feasible column pair (ta2.cpp).
struct TA2 {
  // Two datatype and predicate pairs, one per argument of the pair, given in argument order.
  static void init(py::object self, py::object fun, py::object name, py::object datatypes1,
                   py::object feat_constraints1, py::object datatypes2, py::object feat_constraints2,
                   py::object tgraph, py::object apply_all, py::object col_names, py::object col_dtypes,
                   py::object col_as_json_objects);
  // For TA2 the pool is used for any multiprocessing value that tests true, not only True itself.
  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes);
  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes);
  // i names one candidate pair, as each_candidate_output hands candidates by index.
  static py::object exec_tr(py::object self, py::object i, py::object df_);
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes,
                        py::object col_as_json_objects);
  static bool all_fc1_satisifed(py::object self, py::object dfc, py::object dfcname);
  static bool all_fc2_satisifed(py::object self, py::object dfc, py::object dfcname);
};

// An n-argument function applied to every feasible column tuple, or a
// transformer fitted once per tuple (tgen.cpp).
struct TGen {
  // datatypes_list and feat_constraints_list each hold one inner list per argument, so their
  // lengths must match arg_count (the factory's distance row gives 4 and four lists of each).
  static void init(py::object self, py::object fun, py::object name, py::object arg_count,
                   py::object datatypes_list, py::object feat_constraints_list, py::object tgraph,
                   py::object apply_all, py::object col_names, py::object col_dtypes,
                   py::object col_as_json_objects);
  // A kept block of more than two dimensions adds one column per entry of its second axis.
  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes);
  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes);
  // Past the last argument: colids_tuple_list itself, whatever it is; else the
  // next step's answer as it is, or a new list.
  static py::object get_candidates_sub(py::object self, py::object df, py::object current_arg,
                                       py::object colids_tuple_list, py::object col_names, py::object col_dtypes);
  // Builds one text from a candidate tuple's column positions and col_names.
  static py::str combined_param_name(py::object self, py::object candidate_cols_ids, py::object col_names);
  static py::object get_df_from_tuple_of_series(py::object tofseries);
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes,
                        py::object col_as_json_objects);
  static py::object all_fc_satisifed(py::object self, py::object fcs, py::object dfc, py::object dfcname);
};

// A fresh transformer fitted on every feasible column (tb1.cpp).
struct TB1 {
  // tans_class is any callable; the factory passes classes, an imported object, or a
  // functools.partial, always with an explicit name.
  static void init(py::object self, py::object tans_class, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph, py::object apply_all, py::object col_names,
                   py::object col_dtypes, py::object col_as_json_objects);
  // For TB1 the pool is used for any multiprocessing value that tests true; deeper blocks give one
  // column per second-axis entry, as with TGen.
  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes);
  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes);
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes,
                        py::object col_as_json_objects);
  static py::object all_fc_satisifed(py::object self, py::object dfc, py::object dfcname);
  static py::object exec_tr(py::object self, py::object i, py::object df_);
};

// A fresh transformer fitted on every feasible column pair, its outputs
// appended to a data frame of the input (tb2.cpp).
struct TB2 {
  // Unlike the other transforms, init takes no col_names, col_dtypes or col_as_json_objects, so no
  // input columns are given to it at construction.
  static void init(py::object self, py::object tans_class, py::object name, py::object datatypes1,
                   py::object feat_constraints1, py::object datatypes2, py::object feat_constraints2,
                   py::object tgraph, py::object apply_all);
  static py::object tansform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes);
  // get_candidates and fit also go without the column names and dtypes the other transforms take.
  static py::list get_candidates(py::object self, py::object df);
  static py::object fit(py::object self, py::object X, py::object y);
  static bool all_fc1_satisifed(py::object self, py::object dfc);
  static bool all_fc2_satisifed(py::object self, py::object dfc);
  static py::object exec_tr(py::object self, py::object i, py::object df_);
  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
};

// One transformer fitted on the whole matrix (tam.cpp).
struct TAM {
  // The factory gives tans_class either an estimator it has already built (PCA(),
  // Nystroem(n_components=10)) or an imported object as it is, with the name always explicit.
  static void init(py::object self, py::object tans_class, py::object name, py::object tgraph,
                   py::object apply_all, py::object col_names, py::object col_dtypes,
                   py::object col_as_json_objects);
  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes);
  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes);
  static py::object fit(py::object self, py::object X, py::object y, py::object col_names, py::object col_dtypes,
                        py::object col_as_json_objects);
  // Takes the same parameters as the other transforms' transform, so a caller can invoke any of
  // them the same way.
  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only);
};

}  // namespace ql::feature_forge
