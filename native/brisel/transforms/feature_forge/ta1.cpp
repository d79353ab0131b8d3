// class TA1: a one-argument function applied to every feasible column.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"

namespace ql::feature_forge {

namespace {

// The feasible positions of df, names aligned with columns (name i for column i).
Positions ta1_feasible(const py::object& self, const py::object& df, const py::object& col_names,
                       const py::object& col_dtypes) {
  DtypeTexts texts(df, col_names, col_dtypes, DtypeGuard::CountAndColumn);
  if (texts.count() == 0) return {};
  texts.text_object(0);  // an unreadable dtype is told before the datatypes are expanded
  py::list resolved = resolve_basic_datatypes(self.attr("datatypes"));
  return feasible_positions(texts, df, col_names, resolved, self.attr("feat_constraints"), self.attr("tgraph"));
}

// fun(column colid of df) as a cleaned block.
py::object function_output(const py::object& fun, const py::handle& colid, const py::object& df) {
  const ql::EntriesHeld column = held_column_at(df, colid);
  return exec_columns(fun, py::make_tuple(column.values()), BlockShape::Columns);
}

}  // namespace

void TA1::init(py::object self, py::object fun, py::object name, py::object datatypes, py::object feat_constraints,
               py::object tgraph, py::object apply_all, py::object col_names, py::object col_dtypes,
               py::object col_as_json_objects) {
  self.attr("fun") = fun;
  self.attr("name") = name_of_function(name, fun);
  self.attr("datatypes") = datatypes;
  self.attr("feat_constraints") = own_list(feat_constraints);
  self.attr("tgraph") = tgraph;
  self.attr("apply_all") = apply_all;
  store_input_columns(self, col_names, col_dtypes, col_as_json_objects);
  set_identity(self, "TA1-", self.attr("name"));
}

py::object TA1::transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
  py_assert(py::isinstance(X, globals("np").attr("ndarray")));
  if (refuses_width(self, X)) {
    ql::print(py::str(" ") + width_refused_at_transform(self));
    return py::none();
  }
  const py::list colids = list_copy(self.attr("colids_"));
  py::object fun = self.attr("fun");
  const bool pool = pool_asked(self.attr("tgraph"), PoolWhen::IsTrue);
  ResultBlock result(self, X, return_new_cols_only, colids.size());
  std::vector<Arrived> arrived;
  each_candidate_output(
      pool, n_jobs, colids.size(),
      // A worker gets the function and its one column, not the transform and the matrix.
      [&](size_t i) { return py::make_tuple(fun, py::make_tuple(column_at(X, colids[i]))); },
      [](const py::object& r) { return cleaned_block(r, BlockShape::Columns); },
      [&](size_t i) { return function_output(fun, colids[i], X); },
      [&](py::object block) { arrived.push_back(result.arrive(std::move(block), BlockForm::Matrix)); });
  // A result of more than two dimensions, such as fun of X[:, False] or of
  // X[:, True], goes to the join as it is, and the call ends with NumPy's error.
  return append_column_outputs(
      self, result, colids, arrived, [](const py::object& kept) { return kept; }, NewColumns::Several::OutputIndex,
      NewColumns::Deeper::AsIs);
}

py::object TA1::get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                py::object col_dtypes) {
  return make_descriptor({ta1_feasible(self, df, col_names, col_dtypes)});
}

py::list TA1::get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
  return positions_list(ta1_feasible(self, df, col_names, col_dtypes));
}

py::object TA1::fit(py::object self, py::object X, py::object /*y*/, py::object col_names, py::object col_dtypes,
                    py::object col_as_json_objects) {
  FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
  if (!choose_columns(self, X, [&] { return ta1_feasible(self, X, in.names, in.dtypes); })) {
    ql::print(width_refused_at_fit(self));
    return py::none();
  }
  return self;
}

bool TA1::all_fc_satisifed(py::object self, py::object dfc, py::object col_name) {
  return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints"), dfc, col_name);
}

py::object TA1::exec_tr(py::object self, py::object colid, py::object df_) {
  return function_output(self.attr("fun"), colid, df_);
}

}  // namespace ql::feature_forge
