// class TA2: a two-argument function applied to every feasible column pair.
#include "brisel/transforms/feature_forge/feasibility.hpp"
#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "brisel/transforms/feature_forge/transform_common.hpp"

#include <algorithm>
#include <utility>

namespace ql::feature_forge {

namespace {

using Pair = std::pair<Py_ssize_t, Py_ssize_t>;

// The positions feasible for each argument, in one pass over the columns.
std::pair<Positions, Positions> ta2_feasible(const py::object& self, const py::object& df,
                                             const py::object& col_names, const py::object& col_dtypes) {
  DtypeTexts texts(df, col_names, col_dtypes, DtypeGuard::NamesAndColumn);
  if (texts.count() == 0) return {};
  texts.text_object(0);  // an unreadable dtype is told before the datatypes are expanded
  py::object tgraph = self.attr("tgraph");
  Positions first = feasible_positions(texts, df, col_names, resolve_basic_datatypes(self.attr("datatypes1")),
                                       self.attr("feat_constraints1"), tgraph);
  Positions second = feasible_positions(texts, df, col_names, resolve_basic_datatypes(self.attr("datatypes2")),
                                        self.attr("feat_constraints2"), tgraph);
  return {std::move(first), std::move(second)};
}

// Ordered pairs (a, b), a != b, by first then second position.
std::vector<Pair> ordered_pairs(const Positions& first, const Positions& second) {
  std::vector<Pair> out;
  out.reserve(first.size() * second.size());
  for (Py_ssize_t a : first)
    for (Py_ssize_t b : second)
      if (a != b) out.emplace_back(a, b);
  return out;
}

// One pair per unordered pair, (smaller, larger), ascending.
std::vector<Pair> unordered_pairs(const Positions& first, const Positions& second) {
  std::vector<Pair> out;
  if (first == second) {
    // The usual case, both arguments alike: the pairs come out sorted.
    out.reserve(first.size() * (first.size() > 0 ? first.size() - 1 : 0) / 2);
    for (size_t i = 0; i < first.size(); ++i)
      for (size_t j = i + 1; j < first.size(); ++j) out.emplace_back(first[i], first[j]);
    return out;
  }
  out = ordered_pairs(first, second);
  for (Pair& p : out)
    if (p.first > p.second) std::swap(p.first, p.second);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A list of 2-tuples, the ints of each position made once.
py::list pairs_list(const std::vector<Pair>& pairs) {
  std::vector<py::object> ints;
  auto int_of = [&](Py_ssize_t c) -> PyObject* {
    if (static_cast<size_t>(c) >= ints.size()) ints.resize(static_cast<size_t>(c) + 1);
    py::object& slot = ints[static_cast<size_t>(c)];
    if (!slot) slot = py::int_(c);
    return slot.ptr();
  };
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(pairs.size()));
  if (!list) throw py::error_already_set();
  py::list out = py::reinterpret_steal<py::list>(list);
  for (size_t k = 0; k < pairs.size(); ++k) {
    PyObject* a = int_of(pairs[k].first);
    PyObject* b = int_of(pairs[k].second);
    PyObject* t = PyTuple_New(2);
    if (!t) throw py::error_already_set();
    Py_INCREF(a);
    Py_INCREF(b);
    PyTuple_SET_ITEM(t, 0, a);
    PyTuple_SET_ITEM(t, 1, b);
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), t);
  }
  return out;
}

bool is_commutative(const py::object& name) {
  py::object names = globals("TransformBase").attr("GetCommutativeTransformNames")();
  const int found = PySequence_Contains(names.ptr(), name.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

}  // namespace

struct TA2 {
  static void init(py::object self, py::object fun, py::object name, py::object datatypes1,
                   py::object feat_constraints1, py::object datatypes2, py::object feat_constraints2,
                   py::object tgraph, py::object apply_all, py::object col_names, py::object col_dtypes,
                   py::object col_as_json_objects) {
    self.attr("col_names") = col_names;
    self.attr("col_dtypes") = col_dtypes;
    self.attr("col_as_json_objects") = col_as_json_objects;
    self.attr("apply_all") = apply_all;
    self.attr("fun") = fun;
    self.attr("tgraph") = tgraph;
    self.attr("name") = name_of_function(name, fun);
    self.attr("datatypes1") = datatypes1;
    self.attr("datatypes2") = datatypes2;
    self.attr("_datatypes_converted") = py::bool_(false);
    self.attr("feat_constraints1") = own_list(feat_constraints1);
    self.attr("feat_constraints2") = own_list(feat_constraints2);
    set_identity(self, "TA2-", name);
  }

  static py::object transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
    py::object tgraph = self.attr("tgraph");
    const bool pool = !tgraph.is_none() && truth(tgraph.attr("multiprocessing"));
    py::list pairs = self.attr("colid_pairs_");
    py::object fun = self.attr("fun");
    py::list blocks;
    if (pool) {
      // A worker gets the function and the pair's two columns only.
      py::list calls;
      for (py::handle p : pairs) {
        py::object pair = py::reinterpret_borrow<py::object>(p);
        calls.append(py::make_tuple(fun, py::make_tuple(column_of(X, pair[py::int_(0)].cast<Py_ssize_t>()),
                                                        column_of(X, pair[py::int_(1)].cast<Py_ssize_t>()))));
      }
      for (py::handle r : run_in_pool(n_jobs, calls)) blocks.append(cleaned_block(py::reinterpret_borrow<py::object>(r), BlockShape::TrailingAxis));
    } else {
      for (size_t i = 0; i < pairs.size(); ++i) blocks.append(exec_tr(self, py::int_(i), X));
    }
    py::object names = self.attr("col_names_");
    py::object jsons = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    NewColumns out(names);
    for (size_t i = 0; i < pairs.size(); ++i) {
      py::object pair = pairs[i];
      py::object a = pair[py::int_(0)], b = pair[py::int_(1)];
      py::list inputs;
      inputs.append(jsons[a]);
      inputs.append(jsons[b]);
      py::object inner = py::str(names[a]) + py::str("__") + py::str(names[b]);
      out.add_one(blocks[i], name, inner, inputs);
    }
    return out.finish(self, X, return_new_cols_only);
  }

  static py::object get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                    py::object col_dtypes) {
    auto [first, second] = ta2_feasible(self, df, col_names, col_dtypes);
    return make_descriptor({first, second});
  }

  static py::list get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
    auto [first, second] = ta2_feasible(self, df, col_names, col_dtypes);
    if (is_commutative(self.attr("name"))) return pairs_list(unordered_pairs(first, second));
    return pairs_list(ordered_pairs(first, second));
  }

  static py::object exec_tr(py::object self, py::object i, py::object df_) {
    py::object pair = self.attr("colid_pairs_")[i];
    return exec_columns(self.attr("fun"), py::make_tuple(column_of(df_, pair[py::int_(0)].cast<Py_ssize_t>()),
                                                         column_of(df_, pair[py::int_(1)].cast<Py_ssize_t>())),
                        BlockShape::TrailingAxis);
  }

  static py::list namestr(py::object /*self*/, py::object obj, py::object namespace_) {
    return feature_forge::namestr(obj, namespace_);
  }

  static py::object fit(py::object self, py::object X, py::object /*y*/, py::object col_names,
                        py::object col_dtypes, py::object col_as_json_objects) {
    FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
    self.attr("datatypes1") = resolve_basic_datatypes(self.attr("datatypes1"));
    self.attr("datatypes2") = resolve_basic_datatypes(self.attr("datatypes2"));
    auto [first, second] = ta2_feasible(self, X, in.names, in.dtypes);
    const bool commutative = is_commutative(self.attr("name"));
    py::object pairs = py::none();
    self.attr("colid_pairs_") = pairs;
    if (auto cap = graph_cap(self.attr("tgraph"))) {
      if (commutative) {
        // The sample is drawn among unordered pairs, so (a, b) and (b, a) are
        // never both kept; the draw is the base class's, over their indexes.
        const bool alike = first == second;
        std::vector<Pair> all;
        size_t count = first.size() * (first.size() > 0 ? first.size() - 1 : 0) / 2;
        if (!alike) {
          all = unordered_pairs(first, second);
          count = all.size();
        }
        py::object indexes = py::module_::import("builtins").attr("range")(count);
        py::object kept = self.attr("reduce_count_of_candidates")(indexes, *cap);
        if (!kept.is(indexes)) {
          std::vector<Pair> drawn;
          if (alike) {
            // The drawn ranks ascend: walk the rows of the (i < j) triangle once.
            size_t row = 0, row_start = 0;
            const size_t n = first.size();
            for (py::handle k : kept) {
              const size_t rank = k.cast<size_t>();
              while (rank >= row_start + (n - 1 - row)) row_start += n - 1 - row++;
              drawn.emplace_back(first[row], first[row + 1 + (rank - row_start)]);
            }
          } else {
            for (py::handle k : kept) drawn.push_back(all.at(k.cast<size_t>()));
          }
          pairs = pairs_list(drawn);
        }
      } else {
        pairs = self.attr("reduce_count_of_candidates_from_search_space_descriptor")(make_descriptor({first, second}),
                                                                                     *cap);
      }
    }
    if (pairs.is_none())
      pairs = pairs_list(commutative ? unordered_pairs(first, second) : ordered_pairs(first, second));
    self.attr("colid_pairs_") = pairs;
    return self;
  }

  static bool all_fc1_satisifed(py::object self, py::object dfc, py::object dfcname) {
    return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints1"), dfc, dfcname);
  }

  static bool all_fc2_satisifed(py::object self, py::object dfc, py::object dfcname) {
    return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints2"), dfc, dfcname);
  }
};

void register_TA2(py::module_& m) {
  const py::object None = py::none();
  ql::Class(m, "TA2")
      .bases({m.attr("BriselTransformer")})
      .init(TA2::init, {"fun", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                        {"tgraph", None}, {"apply_all", py::bool_(true)}, {"col_names", None},
                        {"col_dtypes", None}, {"col_as_json_objects", None}})
      .method("transform", TA2::transform, {"X", {"n_jobs", py::int_(1)}, {"return_new_cols_only", py::bool_(false)}})
      .method("get_candidates_space_descriptor", TA2::get_candidates_space_descriptor,
              {"df", "col_names", "col_dtypes"})
      .method("get_candidates", TA2::get_candidates, {"df", "col_names", "col_dtypes"})
      .method("exec_tr", TA2::exec_tr, {"i", "df_"})
      .method("namestr", TA2::namestr, {"obj", "namespace"})
      .method("fit", TA2::fit, {"X", "y", {"col_names", None}, {"col_dtypes", None}, {"col_as_json_objects", None}})
      .method("all_fc1_satisifed", TA2::all_fc1_satisifed, {"dfc", "dfcname"})
      .method("all_fc2_satisifed", TA2::all_fc2_satisifed, {"dfc", "dfcname"})
      .finish();
}

}  // namespace ql::feature_forge
