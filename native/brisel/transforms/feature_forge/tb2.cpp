// class TB2: a fresh transformer fitted on every feasible column pair, its
// outputs appended to a data frame of the input.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"

#include <limits>
#include <utility>
#include <vector>

namespace ql::feature_forge {

namespace {

py::object frame_of(const py::object& X) { return globals("pd").attr("DataFrame")(native_byte_order(X)); }

bool contains(const py::handle& container, const py::handle& item) {
  const int found = PySequence_Contains(container.ptr(), item.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

// Column j of df by position, as a series named by its label.
py::object series_at(const py::object& df, Py_ssize_t j) {
  return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(j))];
}

// Columns of df by position, as a frame keeping their labels.
py::object frame_at(const py::object& df, py::list positions) {
  return df.attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)];
}

// Whether column j of df suits one argument: the dtype text among the
// stored datatypes, then the predicates on the column as a series.
bool tb2_column_feasible(const py::object& df, Py_ssize_t j, const py::object& types, const py::object& test) {
  py::object column = series_at(df, j);
  if (!contains(types, py::str(column.attr("dtype")))) return false;
  return truth(test(column));
}

// The positions of df feasible for one argument, each column tested once.
std::vector<Py_ssize_t> tb2_feasible(const py::object& self, const py::object& df, const char* datatypes,
                                     const char* check) {
  std::vector<Py_ssize_t> out;
  const Py_ssize_t n = py::len(df.attr("columns"));
  py::object types = self.attr(datatypes);
  py::object test = self.attr(check);
  for (Py_ssize_t j = 0; j < n; ++j)
    if (tb2_column_feasible(df, j, types, test)) out.push_back(j);
  return out;
}

py::list labels_at(const py::object& df, const std::vector<Py_ssize_t>& positions) {
  py::object labels = df.attr("columns");
  py::list out;
  for (Py_ssize_t j : positions) out.append(labels[py::int_(j)]);
  return out;
}

}  // namespace

void TB2::init(py::object self, py::object tans_class, py::object name, py::object datatypes1,
               py::object feat_constraints1, py::object datatypes2, py::object feat_constraints2,
               py::object tgraph, py::object apply_all) {
  self.attr("apply_all") = apply_all;
  self.attr("tgraph") = tgraph;
  self.attr("tans_class") = tans_class;
  self.attr("name") = name_of_class(name, tans_class);
  self.attr("datatypes1") = datatypes1;
  self.attr("datatypes2") = datatypes2;
  self.attr("feat_constraints1") = own_list(feat_constraints1);
  self.attr("feat_constraints2") = own_list(feat_constraints2);
  set_identity(self, "TB2-", name);
}

py::object TB2::tansform(py::object self, py::object X, py::object /*n_jobs*/,
                         py::object /*return_new_cols_only*/) {
  py::object df = frame_of(X);
  py::object out = df.attr("copy")(py::arg("deep") = false);
  const py::list pairs = list_copy(self.attr("col_id_pairs_"));
  const py::list fitted = list_copy(self.attr("tobjects_"));
  py::object name = self.attr("name");
  py::object pd = globals("pd");
  py::object unique = globals("FrameTools").attr("get_unique_column_name");
  py::list added;
  for (size_t i = 0; i < pairs.size(); ++i) {
    py::object pair = pairs[i];
    py::object c1 = pair[py::int_(0)], c2 = pair[py::int_(1)];
    py::list p1, p2;
    p1.append(c1);
    p2.append(c2);
    py::object result = fitted[i].attr("transform")(frame_at(df, p1), frame_at(df, p2));
    const std::string kind = type_name(result);
    py::object frame;
    if (kind == "Series") frame = pd.attr("DataFrame")(result.attr("values"));
    else if (kind == "csr_matrix") frame = pd.attr("DataFrame")(result.attr("toarray")());
    else frame = pd.attr("DataFrame")(result);
    py::object inner = py::str("(") + py::str(c1) + py::str("__") + py::str(c2) + py::str(")");
    py::object labels = frame.attr("columns");
    const Py_ssize_t width = py::len(labels);
    for (Py_ssize_t j = 0; j < width; ++j) {
      py::object proposed = width == 1 ? py::object(name + inner)
                                       : py::object(name + py::str("_") + py::str(labels[py::int_(j)]) + inner);
      py::object new_name = unique(proposed, out.attr("columns"));
      out[new_name] = series_at(frame, j).attr("values");
      added.append(new_name);
    }
  }
  // Only the new columns are cleaned: X's own values come back as they were.
  if (!added.empty()) {
    py::object np = globals("np");
    py::list markers;
    markers.append(np.attr("nan"));
    markers.append(np.attr("inf"));
    markers.append(py::float_(-std::numeric_limits<double>::infinity()));
    py::object fresh = out[added];
    out[added] = fresh.attr("replace")(markers, py::int_(0));
    if (truth(out[added].attr("isnull")().attr("values").attr("any")()))
      ql::print(py::str("Null values in newly transformed df through ") + py::str(name) + py::str(" : ") +
                py::str("True") + py::str(" "));
  }
  return out;
}

py::object TB2::transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
  return tansform(self, X, n_jobs, return_new_cols_only);
}

py::object TB2::get_candidates_space_descriptor(py::object self, py::object df, py::object /*col_names*/,
                                                py::object /*col_dtypes*/) {
  py::object desc = globals("CandidatesSpaceDescriptor")();
  desc.attr("add_dimension_spec")(labels_at(df, tb2_feasible(self, df, "datatypes1", "all_fc1_satisifed")));
  desc.attr("add_dimension_spec")(labels_at(df, tb2_feasible(self, df, "datatypes2", "all_fc2_satisifed")));
  return desc;
}

py::list TB2::get_candidates(py::object self, py::object df) {
  // Feasibility is decided once per column and argument, at the moment the
  // pair walk first asks for it: the first argument column by column, the
  // second only for the columns that stand beside a feasible first one
  // (never the first one itself). Predicates thus see exactly the columns,
  // and the graph's cache receives exactly the results, of that walk.
  const Py_ssize_t n = py::len(df.attr("columns"));
  py::object types1 = self.attr("datatypes1"), test1 = self.attr("all_fc1_satisifed");
  py::object types2 = self.attr("datatypes2"), test2 = self.attr("all_fc2_satisifed");
  std::vector<signed char> second(static_cast<size_t>(n), -1);
  py::object labels = df.attr("columns");
  py::list out;
  for (Py_ssize_t a = 0; a < n; ++a) {
    if (!tb2_column_feasible(df, a, types1, test1)) continue;
    for (Py_ssize_t b = 0; b < n; ++b) {
      if (b == a) continue;
      signed char& known = second[static_cast<size_t>(b)];
      if (known < 0) known = tb2_column_feasible(df, b, types2, test2) ? 1 : 0;
      if (known) out.append(py::make_tuple(labels[py::int_(a)], labels[py::int_(b)]));
    }
  }
  return out;
}

py::object TB2::fit(py::object self, py::object X, py::object /*y*/) {
  self.attr("datatypes1") = resolve_basic_datatypes(self.attr("datatypes1"));
  self.attr("datatypes2") = resolve_basic_datatypes(self.attr("datatypes2"));
  py::object df = frame_of(X);
  py::object pairs = get_candidates(self, df);
  self.attr("col_id_pairs_") = pairs;
  // Every pair is stored first; the cap, when the graph sets one, replaces them by its sample.
  if (auto cap = graph_cap(self.attr("tgraph"))) {
    pairs = sample_of_list(self, pairs, *cap);
    self.attr("col_id_pairs_") = pairs;
  }
  py::list fitted;
  self.attr("tobjects_") = fitted;
  py::object make = self.attr("tans_class");
  for (py::handle p : list_copy(pairs)) {
    py::list both;
    both.append(p[py::int_(0)]);
    both.append(p[py::int_(1)]);
    py::object fresh = make();
    py::object r = fresh.attr("fit")(frame_at(df, both));
    fitted.append(r.is_none() ? fresh : r);
  }
  return self;
}

bool TB2::all_fc1_satisifed(py::object self, py::object dfc) {
  return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints1"), dfc, dfc.attr("name"));
}

bool TB2::all_fc2_satisifed(py::object self, py::object dfc) {
  return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints2"), dfc, dfc.attr("name"));
}

py::object TB2::exec_tr(py::object self, py::object i, py::object df_) {
  py::object pair = self.attr("col_id_pairs_")[i];
  // df_.iloc[:, c] with the pair's entries as they are: an entry that is no
  // position gets the frame's own answer.
  py::object by_position = df_.attr("iloc");
  py::object a = column_at(by_position, pair[py::int_(0)]);
  py::object b = column_at(by_position, pair[py::int_(1)]);
  return self.attr("tobjects_")[i].attr("transform")(a, b);
}

}  // namespace ql::feature_forge
