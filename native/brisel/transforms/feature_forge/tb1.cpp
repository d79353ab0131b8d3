// class TB1: a fresh transformer fitted on every feasible column.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"

namespace ql::feature_forge {

namespace {

Positions tb1_feasible(const py::object& self, const py::object& df, const py::object& col_names,
                       const py::object& col_dtypes) {
  DtypeTexts texts(df, col_names, col_dtypes, DtypeGuard::None);
  if (texts.count() == 0) return {};
  // The datatypes as the list stands now: a predicate run on one column may
  // change it before the next column is matched.
  const py::list datatypes = list_copy(self.attr("datatypes"));
  return feasible_positions(texts, df, col_names, datatypes, self.attr("feat_constraints"), self.attr("tgraph"));
}

// Column c of X as an n x 1 array, as an estimator here is handed it, with
// what holds its entries while the caller keeps it.
ql::EntriesHeld column_2d(const py::object& X, const py::handle& c) {
  ql::EntriesHeld column = held_column_at(X, c);
  column.hand_instead(column.values().attr("reshape")(-1, 1));
  return column;
}

// An estimator's output as a block, by the exact name of its type.
py::object tb1_block(const py::object& output) {
  const std::string kind = type_name(output);
  if (kind == "csr_matrix") return output.attr("toarray")();
  if (kind == "tuple") {
    py::list two;
    two.append(output[py::int_(0)]);
    two.append(output[py::int_(1)]);
    return globals("TGen").attr("get_df_from_tuple_of_series")(two).attr("values");
  }
  if (kind == "ndarray") return output;
  if (kind == "DataFrame") return output.attr("values");
  if (kind == "Series") return output.attr("values").attr("reshape")(-1, 1);
  return output.attr("toarray")();
}

// NaN and infinities of an output zeroed in place where it can hold the
// assignment (an array, a series); a tuple cannot, and a data frame or a
// sparse matrix is cleaned column by column once turned into a block.
py::object cleaned_output(const py::object& output) {
  const std::string kind = type_name(output);
  if (kind != "ndarray" && kind != "Series") return output;
  return globals("FrameTools").attr("replace_nan_and_inf")(output);
}

// A fitted estimator's output for column c of X, NaN and infinities zeroed
// where it can hold that.
py::object column_output(const py::object& fitted, const py::object& c, const py::object& X) {
  const ql::EntriesHeld column = column_2d(X, c);
  return cleaned_output(fitted.attr("transform")(column.values()));
}

}  // namespace

void TB1::init(py::object self, py::object tans_class, py::object name, py::object datatypes,
               py::object feat_constraints, py::object tgraph, py::object apply_all, py::object col_names,
               py::object col_dtypes, py::object col_as_json_objects) {
  store_input_columns(self, col_names, col_dtypes, col_as_json_objects);
  self.attr("tans_class") = tans_class;
  self.attr("tgraph") = tgraph;
  self.attr("apply_all") = apply_all;
  self.attr("name") = name_of_class(name, tans_class);
  self.attr("datatypes") = datatypes;
  self.attr("feat_constraints") = own_list(feat_constraints);
  set_identity(self, "TB1-", name);
}

py::object TB1::transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
  if (refuses_width(self, X)) raise(PyExc_ValueError, width_refused_at_transform(self));
  const py::list colids = list_copy(self.attr("colids_"));
  const py::list fitted = list_copy(self.attr("tobjects_"));
  const bool pool = pool_asked(self.attr("tgraph"), PoolWhen::TestsTrue);
  ResultBlock result(self, X, return_new_cols_only, colids.size());
  std::vector<Arrived> arrived;
  each_candidate_output(
      pool, n_jobs, colids.size(),
      // A worker gets one fitted estimator and its column.
      [&](size_t i) {
        py::object column = column_at(X, colids[i]).attr("reshape")(-1, 1);
        return py::make_tuple(fitted[i].attr("transform"), py::make_tuple(column));
      },
      [](const py::object& r) { return cleaned_output(r); },
      [&](size_t i) { return column_output(fitted[i], colids[i], X); },
      // An array is its own block; any other output becomes one when it is named.
      [&](py::object output) { arrived.push_back(result.arrive(std::move(output), BlockForm::ColumnOrMatrix)); });
  return append_column_outputs(self, result, colids, arrived, tb1_block, NewColumns::Several::IndexedName,
                               NewColumns::Deeper::ByOutputs);
}

py::object TB1::get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                py::object col_dtypes) {
  return make_descriptor({tb1_feasible(self, df, col_names, col_dtypes)});
}

py::list TB1::get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
  return positions_list(tb1_feasible(self, df, col_names, col_dtypes));
}

py::object TB1::fit(py::object self, py::object X, py::object /*y*/, py::object col_names, py::object col_dtypes,
                    py::object col_as_json_objects) {
  FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
  self.attr("datatypes") = resolve_basic_datatypes(self.attr("datatypes"));
  std::optional<py::object> colids =
      choose_columns(self, X, [&] { return tb1_feasible(self, X, in.names, in.dtypes); });
  if (!colids) raise(PyExc_ValueError, width_refused_at_fit(self));
  py::list fitted;
  self.attr("tobjects_") = fitted;
  py::object make = self.attr("tans_class");
  for (py::handle c : list_copy(*colids)) {
    py::object fresh = make();
    const ql::EntriesHeld column = column_2d(X, c);
    py::object r = fresh.attr("fit")(column.values());
    fitted.append(r.is_none() ? fresh : r);
  }
  return self;
}

py::object TB1::all_fc_satisifed(py::object self, py::object dfc, py::object dfcname) {
  return py::bool_(predicates_pass(self.attr("tgraph"), self.attr("feat_constraints"), dfc, dfcname));
}

py::object TB1::exec_tr(py::object self, py::object i, py::object df_) {
  py::object c = self.attr("colids_")[i];
  return column_output(self.attr("tobjects_")[i], c, df_);
}

}  // namespace ql::feature_forge
