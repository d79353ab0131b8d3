// class TA1: a one-argument function applied to every feasible column.
#include "brisel/transforms/feature_forge/feasibility.hpp"
#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "brisel/transforms/feature_forge/transform_common.hpp"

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

}  // namespace

struct TA1 {
  static void init(py::object self, py::object fun, py::object name, py::object datatypes,
                   py::object feat_constraints, py::object tgraph, py::object apply_all, py::object col_names,
                   py::object col_dtypes, py::object col_as_json_objects) {
    self.attr("fun") = fun;
    self.attr("name") = name_of_function(name, fun);
    self.attr("datatypes") = datatypes;
    self.attr("feat_constraints") = own_list(feat_constraints);
    self.attr("tgraph") = tgraph;
    self.attr("apply_all") = apply_all;
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_as_json_objects") = col_as_json_objects;
    set_identity(self, "TA1-", self.attr("name"));
  }

  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
    py_assert(py::isinstance(X, globals("np").attr("ndarray")));
    if (self.attr("apply_all").ptr() == Py_False && column_count(X) != 1) {
      ql::print(py::str(" More than admissible number of columns provided for transform with apply_all=False "
                        "for transform ") +
                self.attr("name"));
      return py::none();
    }
    py::list colids = self.attr("colids_");
    py::object fun = self.attr("fun");
    py::object tgraph = self.attr("tgraph");
    const bool pool = !tgraph.is_none() && tgraph.attr("multiprocessing").ptr() == Py_True;
    py::list blocks;
    if (pool) {
      // A worker gets the function and its one column, not the transform and the matrix.
      py::list calls;
      for (py::handle c : colids)
        calls.append(py::make_tuple(fun, py::make_tuple(column_of(X, c.cast<Py_ssize_t>()))));
      for (py::handle r : run_in_pool(n_jobs, calls)) blocks.append(cleaned_block(py::reinterpret_borrow<py::object>(r), BlockShape::Columns));
    } else {
      for (py::handle c : colids) blocks.append(exec_tr(self, py::reinterpret_borrow<py::object>(c), X));
    }
    py::object names = self.attr("col_names_");
    py::object jsons = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    NewColumns out(names);
    for (size_t i = 0; i < colids.size(); ++i) {
      py::object c = colids[i];
      py::list inputs;
      inputs.append(jsons[c]);
      out.add(blocks[i], name, py::str(names[c]), inputs, NewColumns::Several::OutputIndex);
    }
    return out.finish(self, X, return_new_cols_only);
  }

  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes) {
    return make_descriptor({ta1_feasible(self, df, col_names, col_dtypes)});
  }

  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
    return positions_list(ta1_feasible(self, df, col_names, col_dtypes));
  }

  static py::list namestr(py::object /*self*/, py::object obj, py::object namespace_) {
    return feature_forge::namestr(obj, namespace_);
  }

  static py::object fit(py::object self, py::object X, py::object /*y*/, py::object col_names,
                        py::object col_dtypes, py::object col_as_json_objects) {
    FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
    if (truth(self.attr("apply_all"))) {
      Positions feasible = ta1_feasible(self, X, in.names, in.dtypes);
      py::object colids = py::none();
      self.attr("colids_") = colids;
      if (auto cap = graph_cap(self.attr("tgraph")))
        colids = self.attr("reduce_count_of_candidates_from_search_space_descriptor")(make_descriptor({feasible}),
                                                                                      *cap);
      if (colids.is_none()) colids = positions_list(feasible);
      self.attr("colids_") = colids;
      return self;
    }
    if (column_count(X) != 1) {
      ql::print(py::str("More columns than 1 provided for apply_all in transform ") + self.attr("name"));
      return py::none();
    }
    py::list only;
    only.append(py::int_(0));
    self.attr("colids_") = only;
    return self;
  }

  static bool all_fc_satisifed(py::object self, py::object dfc, py::object col_name) {
    return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints"), dfc, col_name);
  }

  static py::object exec_tr(py::object self, py::object colid, py::object df_) {
    return exec_columns(self.attr("fun"), py::make_tuple(column_of(df_, colid.cast<Py_ssize_t>())), BlockShape::Columns);
  }
};

void register_TA1(py::module_& m) {
  const py::object None = py::none();
  ql::Class(m, "TA1")
      .bases({m.attr("BriselTransformer")})
      .init(TA1::init, {"fun", {"name", None}, {"datatypes", None}, {"feat_constraints", None}, {"tgraph", None},
                        {"apply_all", py::bool_(true)}, {"col_names", None}, {"col_dtypes", None},
                        {"col_as_json_objects", None}})
      .method("transform", TA1::transform, {"X", {"n_jobs", py::int_(1)}, {"return_new_cols_only", py::bool_(false)}})
      .method("get_candidates_space_descriptor", TA1::get_candidates_space_descriptor,
              {"df", "col_names", "col_dtypes"})
      .method("get_candidates", TA1::get_candidates, {"df", "col_names", "col_dtypes"})
      .method("namestr", TA1::namestr, {"obj", "namespace"})
      .method("fit", TA1::fit, {"X", "y", {"col_names", None}, {"col_dtypes", None}, {"col_as_json_objects", None}})
      .method("all_fc_satisifed", TA1::all_fc_satisifed, {"dfc", "col_name"})
      .method("exec_tr", TA1::exec_tr, {"colid", "df_"})
      .finish();
}

}  // namespace ql::feature_forge
