// class TA2: a two-argument function applied to every feasible column pair.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"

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

// The 2-tuples of pairs, the int of each position made once.
class PairTuples {
 public:
  // A new reference.
  PyObject* tuple(const Pair& p) {
    PyObject* a = int_of(p.first);
    PyObject* b = int_of(p.second);
    PyObject* t = PyTuple_New(2);
    if (!t) throw py::error_already_set();
    Py_INCREF(a);
    Py_INCREF(b);
    PyTuple_SET_ITEM(t, 0, a);
    PyTuple_SET_ITEM(t, 1, b);
    return t;
  }

 private:
  PyObject* int_of(Py_ssize_t c) {
    if (static_cast<size_t>(c) >= ints_.size()) ints_.resize(static_cast<size_t>(c) + 1);
    py::object& slot = ints_[static_cast<size_t>(c)];
    if (!slot) slot = py::int_(c);
    return slot.ptr();
  }

  std::vector<py::object> ints_;
};

// A list of the 2-tuples of `count` pairs, pair(k) being the k-th.
template <class PairAt>
py::list tuples_list(PairTuples& tuples, size_t count, PairAt&& pair) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (!list) throw py::error_already_set();
  py::list out = py::reinterpret_steal<py::list>(list);
  for (size_t k = 0; k < count; ++k) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), tuples.tuple(pair(k)));
  return out;
}

py::list pairs_list(const std::vector<Pair>& pairs) {
  PairTuples tuples;
  return tuples_list(tuples, pairs.size(), [&](size_t k) { return pairs[k]; });
}

// The unordered pair at each rank, ranks taken in any order. For both
// arguments alike the pairs are not listed: a rank is walked to along the
// rows of the (i < j) triangle from the row of the rank before, up or down,
// which for ascending ranks passes each row once.
class PairOfRank {
 public:
  PairOfRank(const Positions& first, const std::vector<Pair>& all, bool alike)
      : first_(first), all_(all), alike_(alike), n_(first.size()) {}

  size_t count() const { return alike_ ? n_ * (n_ > 0 ? n_ - 1 : 0) / 2 : all_.size(); }

  // rank < count().
  Pair operator()(size_t rank) {
    if (!alike_) return all_[rank];
    while (rank < row_start_) {
      --row_;
      row_start_ -= n_ - 1 - row_;
    }
    while (rank >= row_start_ + (n_ - 1 - row_)) row_start_ += n_ - 1 - row_++;
    return {first_[row_], first_[row_ + 1 + (rank - row_start_)]};
  }

 private:
  const Positions& first_;
  const std::vector<Pair>& all_;
  const bool alike_;
  const size_t n_;
  size_t row_ = 0, row_start_ = 0;
};

bool is_commutative(const py::object& name) {
  py::object names = globals("TransformBase").attr("GetCommutativeTransformNames")();
  const int found = PySequence_Contains(names.ptr(), name.ptr());
  if (found < 0) throw py::error_already_set();
  return found == 1;
}

// The commutative sample: drawn among unordered pairs, so (a, b) and (b, a)
// are never both kept; the draw is the base class's, over their ranks.
// None when every pair is kept. A subclass's own reduction may hand back
// anything: each entry takes what it takes from a list of all the pairs,
// with that list's errors.
py::object sample_of_unordered_pairs(const py::object& self, const Positions& first, const Positions& second,
                                     const py::object& cap) {
  const bool alike = first == second;
  std::vector<Pair> all;
  if (!alike) all = unordered_pairs(first, second);
  PairOfRank pair_of(first, all, alike);
  const size_t count = pair_of.count();
  py::object indexes = py::module_::import("builtins").attr("range")(count);
  py::object kept = sample_of_list(self, indexes, cap);
  if (kept.is(indexes)) return py::none();
  PairTuples tuples;
  py::list drawn;
  for (py::handle k : kept) {
    const ListPick pick = list_pick(k, static_cast<Py_ssize_t>(count));
    py::object entry;
    if (pick.slice) {
      entry = tuples_list(tuples, static_cast<size_t>(pick.length), [&](size_t j) {
        return pair_of(static_cast<size_t>(pick.start + static_cast<Py_ssize_t>(j) * pick.step));
      });
    } else {
      entry = py::reinterpret_steal<py::object>(tuples.tuple(pair_of(static_cast<size_t>(pick.start))));
    }
    if (PyList_Append(drawn.ptr(), entry.ptr()) < 0) throw py::error_already_set();
  }
  return drawn;
}

// fun(a, b) on the pair's two columns, as a cleaned block. The pair's
// entries go to the matrix's own indexing as they are, so an entry that
// names no column fails as df[:, entry] does.
py::object pair_output(const py::object& fun, const py::object& pair, const py::object& df) {
  const ql::EntriesHeld a = held_column_at(df, pair[py::int_(0)]);
  const ql::EntriesHeld b = held_column_at(df, pair[py::int_(1)]);
  return exec_columns(fun, py::make_tuple(a.values(), b.values()), BlockShape::TrailingAxis);
}

}  // namespace

void TA2::init(py::object self, py::object fun, py::object name, py::object datatypes1, py::object feat_constraints1,
               py::object datatypes2, py::object feat_constraints2, py::object tgraph, py::object apply_all,
               py::object col_names, py::object col_dtypes, py::object col_as_json_objects) {
  store_input_columns(self, col_names, col_dtypes, col_as_json_objects);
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

py::object TA2::transform(py::object self, py::object X, py::object n_jobs, py::object return_new_cols_only) {
  const bool pool = pool_asked(self.attr("tgraph"), PoolWhen::TestsTrue);
  const py::list pairs = list_copy(self.attr("colid_pairs_"));
  py::object fun = self.attr("fun");
  ResultBlock result(self, X, return_new_cols_only, pairs.size());
  std::vector<Arrived> arrived;
  each_candidate_output(
      pool, n_jobs, pairs.size(),
      // A worker gets the function and the pair's two columns only.
      [&](size_t i) {
        py::object pair = pairs[i];
        return py::make_tuple(fun, py::make_tuple(column_at(X, pair[py::int_(0)]), column_at(X, pair[py::int_(1)])));
      },
      [](const py::object& r) { return cleaned_block(r, BlockShape::TrailingAxis); },
      [&](size_t i) { return pair_output(fun, pairs[i], X); },
      [&](py::object block) { arrived.push_back(result.arrive(std::move(block), BlockForm::Matrix)); });
  NewColumns out(self, result);
  for (size_t i = 0; i < arrived.size(); ++i) {
    py::object pair = pairs[i];
    py::object a = pair[py::int_(0)], b = pair[py::int_(1)];
    py::list inputs = out.inputs({a, b});
    out.add_one(std::move(arrived[i]), out.input_name(a) + py::str("__") + out.input_name(b), inputs);
  }
  return out.finish();
}

py::object TA2::get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                py::object col_dtypes) {
  auto [first, second] = ta2_feasible(self, df, col_names, col_dtypes);
  return make_descriptor({first, second});
}

py::list TA2::get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
  auto [first, second] = ta2_feasible(self, df, col_names, col_dtypes);
  if (is_commutative(self.attr("name"))) return pairs_list(unordered_pairs(first, second));
  return pairs_list(ordered_pairs(first, second));
}

py::object TA2::exec_tr(py::object self, py::object i, py::object df_) {
  py::object pair = self.attr("colid_pairs_")[i];
  return pair_output(self.attr("fun"), pair, df_);
}

py::object TA2::fit(py::object self, py::object X, py::object /*y*/, py::object col_names, py::object col_dtypes,
                    py::object col_as_json_objects) {
  FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
  self.attr("datatypes1") = resolve_basic_datatypes(self.attr("datatypes1"));
  self.attr("datatypes2") = resolve_basic_datatypes(self.attr("datatypes2"));
  const std::pair<Positions, Positions> feasible = ta2_feasible(self, X, in.names, in.dtypes);
  const Positions& first = feasible.first;
  const Positions& second = feasible.second;
  const bool commutative = is_commutative(self.attr("name"));
  choose_candidates(
      self, "colid_pairs_",
      [&](const py::object& cap) {
        return commutative ? sample_of_unordered_pairs(self, first, second, cap)
                           : sample_of_space(self, {first, second}, cap);
      },
      [&] { return pairs_list(commutative ? unordered_pairs(first, second) : ordered_pairs(first, second)); });
  return self;
}

bool TA2::all_fc1_satisifed(py::object self, py::object dfc, py::object dfcname) {
  return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints1"), dfc, dfcname);
}

bool TA2::all_fc2_satisifed(py::object self, py::object dfc, py::object dfcname) {
  return predicates_pass(self.attr("tgraph"), self.attr("feat_constraints2"), dfc, dfcname);
}

}  // namespace ql::feature_forge
