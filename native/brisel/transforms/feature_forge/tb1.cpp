// class TB1: a fresh transformer fitted on every feasible column.
#include "brisel/transforms/feature_forge/feasibility.hpp"
#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "brisel/transforms/feature_forge/transform_common.hpp"

namespace ql::feature_forge {

namespace {

Positions tb1_feasible(const py::object& self, const py::object& df, const py::object& col_names,
                       const py::object& col_dtypes) {
  DtypeTexts texts(df, col_names, col_dtypes, DtypeGuard::None);
  if (texts.count() == 0) return {};
  py::list datatypes = py::list(self.attr("datatypes"));
  return feasible_positions(texts, df, col_names, datatypes, self.attr("feat_constraints"), self.attr("tgraph"));
}

// Column c of X as an n x 1 array.
py::object column_2d(const py::object& X, const py::handle& c) {
  return column_of(X, py::reinterpret_borrow<py::object>(c).cast<Py_ssize_t>()).attr("reshape")(-1, 1);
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

}  // namespace

struct TB1 {
  static void init(py::object self, py::object tans_class, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph, py::object apply_all, py::object col_names,
                   py::object col_dtypes, py::object col_as_json_objects) {
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_as_json_objects") = col_as_json_objects;
    self.attr("tans_class") = tans_class;
    self.attr("tgraph") = tgraph;
    self.attr("apply_all") = apply_all;
    self.attr("name") = name_of_class(name, tans_class);
    self.attr("datatypes") = datatypes;
    self.attr("feat_constraints") = own_list(feat_constraints);
    set_identity(self, "TB1-", name);
  }

  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
    if (self.attr("apply_all").ptr() == Py_False && column_count(X) != 1) {
      py::object text = py::str("More than admissible number of columns provided for transform with "
                                "apply_all=False for transform ") +
                        self.attr("name");
      raise(PyExc_ValueError, text);
    }
    py::list colids = self.attr("colids_");
    py::list fitted = self.attr("tobjects_");
    py::object tgraph = self.attr("tgraph");
    const bool pool = !tgraph.is_none() && truth(tgraph.attr("multiprocessing"));
    py::list outputs;
    if (pool) {
      // A worker gets one fitted estimator and its column.
      py::list calls;
      for (size_t i = 0; i < colids.size(); ++i)
        calls.append(py::make_tuple(fitted[i].attr("transform"), py::make_tuple(column_2d(X, colids[i]))));
      for (py::handle r : run_in_pool(n_jobs, calls)) outputs.append(cleaned_output(py::reinterpret_borrow<py::object>(r)));
    } else {
      for (size_t i = 0; i < colids.size(); ++i) outputs.append(exec_tr(self, py::int_(i), X));
    }
    py::object names = self.attr("col_names_");
    py::object jsons = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    NewColumns out(names);
    for (size_t i = 0; i < colids.size(); ++i) {
      py::object c = colids[i];
      py::list inputs;
      inputs.append(jsons[c]);
      out.add(tb1_block(outputs[i]), name, py::str(names[c]), inputs, NewColumns::Several::IndexedName);
    }
    return out.finish(self, X, return_new_cols_only);
  }

  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes) {
    return make_descriptor({tb1_feasible(self, df, col_names, col_dtypes)});
  }

  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
    return positions_list(tb1_feasible(self, df, col_names, col_dtypes));
  }

  static py::list namestr(py::object /*self*/, py::object obj, py::object namespace_) {
    return feature_forge::namestr(obj, namespace_);
  }

  static py::object fit(py::object self, py::object X, py::object /*y*/, py::object col_names,
                        py::object col_dtypes, py::object col_as_json_objects) {
    FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
    self.attr("datatypes") = resolve_basic_datatypes(self.attr("datatypes"));
    py::object colids = py::none();
    if (truth(self.attr("apply_all"))) {
      Positions feasible = tb1_feasible(self, X, in.names, in.dtypes);
      self.attr("colids_") = colids;
      if (auto cap = graph_cap(self.attr("tgraph")))
        colids = self.attr("reduce_count_of_candidates_from_search_space_descriptor")(make_descriptor({feasible}),
                                                                                      *cap);
      if (colids.is_none()) colids = positions_list(feasible);
    } else {
      if (column_count(X) != 1) {
        py::object text = py::str("More columns than 1 provided for apply_all in transform ") + self.attr("name");
        raise(PyExc_ValueError, text);
      }
      py::list only;
      only.append(py::int_(0));
      colids = only;
    }
    self.attr("colids_") = colids;
    py::list fitted;
    self.attr("tobjects_") = fitted;
    py::object make = self.attr("tans_class");
    for (py::handle c : colids) {
      py::object fresh = make();
      py::object r = fresh.attr("fit")(column_2d(X, c));
      fitted.append(r.is_none() ? fresh : r);
    }
    return self;
  }

  static py::object all_fc_satisifed(py::object self, py::object dfc, py::object dfcname) {
    return py::bool_(predicates_pass(self.attr("tgraph"), self.attr("feat_constraints"), dfc, dfcname));
  }

  static py::object exec_tr(py::object self, py::object i, py::object df_) {
    py::object c = self.attr("colids_")[i];
    return cleaned_output(self.attr("tobjects_")[i].attr("transform")(column_2d(df_, c)));
  }
};

void register_TB1(py::module_& m) {
  const py::object None = py::none();
  ql::Class(m, "TB1")
      .bases({m.attr("BriselTransformer")})
      .init(TB1::init, {"tans_class", "name", "datatypes", "feat_constraints", {"tgraph", None},
                        {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                        {"col_as_json_objects", None}})
      .method("transform", TB1::transform, {"X", {"n_jobs", py::int_(1)}, {"return_new_cols_only", py::bool_(false)}})
      .method("get_candidates_space_descriptor", TB1::get_candidates_space_descriptor,
              {"df", "col_names", "col_dtypes"})
      .method("get_candidates", TB1::get_candidates, {"df", "col_names", "col_dtypes"})
      .method("namestr", TB1::namestr, {"obj", "namespace"})
      .method("fit", TB1::fit, {"X", "y", {"col_names", None}, {"col_dtypes", None}, {"col_as_json_objects", None}})
      .method("all_fc_satisifed", TB1::all_fc_satisifed, {"dfc", "dfcname"})
      .method("exec_tr", TB1::exec_tr, {"i", "df_"})
      .finish();
}

}  // namespace ql::feature_forge
