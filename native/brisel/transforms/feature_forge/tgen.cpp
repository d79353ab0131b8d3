// class TGen: an n-argument function applied to every feasible column tuple,
// or a transformer fitted once per tuple.
#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "brisel/transforms/feature_forge/transforms.hpp"
#include "common/interrupt.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace ql::feature_forge {

namespace {

bool callable_member(const py::object& obj, const char* name) {
  py::object member = py::getattr(obj, name, py::none());
  return PyCallable_Check(member.ptr()) == 1;
}

// The positions feasible for each argument position, in one pass.
std::vector<Positions> tgen_feasible(const py::object& self, const py::object& df, const py::object& col_names,
                                     const py::object& col_dtypes) {
  DtypeTexts texts(df, col_names, col_dtypes, DtypeGuard::None);
  const Py_ssize_t args = self.attr("arg_count").cast<Py_ssize_t>();
  std::vector<Positions> out;
  if (args > 0 && texts.count() > 0) texts.text_object(0);  // the dtype is read before the datatypes are expanded
  py::object types = self.attr("datatypes_list");
  py::object constraints = self.attr("feat_constraints_list");
  py::object tgraph = self.attr("tgraph");
  for (Py_ssize_t k = 0; k < args; ++k) {
    py::list resolved = resolve_basic_datatypes(types[py::int_(k)]);
    // Every argument is examined, also after one without a feasible column:
    // the descriptor lists each argument's columns and the graph's cache
    // learns every predicate result, whether or not a tuple can be formed.
    out.push_back(feasible_positions(texts, df, col_names, resolved, constraints[py::int_(k)], tgraph));
  }
  return out;
}

// Every tuple of pairwise distinct positions, one from each list, in
// lexicographic order.
py::list enumerate_tuples(const std::vector<Positions>& dims, size_t args) {
  py::list out;
  if (dims.size() < args || args == 0) return out;
  std::vector<Py_ssize_t> current;
  std::vector<py::object> ints;
  auto as_int = [&](Py_ssize_t c) -> py::object {
    if (static_cast<size_t>(c) >= ints.size()) ints.resize(static_cast<size_t>(c) + 1);
    auto& slot = ints[static_cast<size_t>(c)];
    if (!slot) slot = py::int_(c);
    return slot;
  };
  // n^k tuples for n columns and k arguments, each a new tuple.
  StopPoll poll(64);
  auto walk = [&](auto&& self_walk, size_t k) -> void {
    poll();
    if (k == args) {
      py::tuple t(args);
      for (size_t j = 0; j < args; ++j) t[j] = as_int(current[j]);
      out.append(t);
      return;
    }
    for (Py_ssize_t c : dims[k]) {
      if (std::find(current.begin(), current.end(), c) != current.end()) continue;
      current.push_back(c);
      self_walk(self_walk, k + 1);
      current.pop_back();
    }
  };
  walk(walk, 0);
  return out;
}

// A candidate's result as a block by the exact name of its type.
py::object normalised(const py::object& result) {
  const std::string kind = type_name(result);
  if (kind == "csr_matrix") return result.attr("toarray")();
  if (kind == "tuple") {
    // Read through the item and iteration protocols: the kind is only the
    // class's name, and a class called "tuple" need not be a tuple.
    const py::object& t = result;
    if (type_name(t[py::int_(0)]) == "Series") {
      py::list two;
      two.append(t[py::int_(0)]);
      two.append(t[py::int_(1)]);
      return globals("TGen").attr("get_df_from_tuple_of_series")(two).attr("values");
    }
    py::list parts;
    for (py::handle e : t) {
      py::object element = py::reinterpret_borrow<py::object>(e);
      if (py::len(element.attr("shape")) == 1) element = element.attr("reshape")(-1, 1);
      parts.append(element);
    }
    return globals("np").attr("concatenate")(parts, py::arg("axis") = 1);
  }
  if (kind == "ndarray") return result;
  if (kind == "DataFrame") return result.attr("values");
  if (kind == "Series") return result.attr("values").attr("reshape")(-1, 1);
  return result.attr("toarray")();
}

// Appends entry + (c,) for every feasible c that entry does not hold, asked
// in that order, as `if c not in entry: next.append(entry + (c,))` reads: an
// entry that holds every c is never extended, whatever its kind. An exact
// tuple answers through its own (native) membership test and is extended
// item by item; any other entry, a tuple subclass included, answers through
// its own __contains__ and __add__, so that a text, a number or None refuses
// with the interpreter's own TypeError.
void append_extended(py::list& next, const py::object& entry, const Positions& feasible, StopPoll& poll) {
  const bool exact = PyTuple_CheckExact(entry.ptr());
  for (Py_ssize_t c : feasible) {
    poll();
    const py::int_ id(c);
    const int used = PySequence_Contains(entry.ptr(), id.ptr());
    if (used < 0) throw py::error_already_set();
    if (used) continue;
    if (!exact) {
      next.append(entry + py::make_tuple(id));
      continue;
    }
    const py::tuple prefix = py::reinterpret_borrow<py::tuple>(entry);
    py::tuple extended(prefix.size() + 1);
    for (size_t j = 0; j < prefix.size(); ++j) extended[j] = prefix[j];
    extended[prefix.size()] = id;
    next.append(extended);
  }
}

// The drawn candidates as tuples: a one-argument space draws plain positions.
py::list as_tuples(const py::object& drawn) {
  py::list tuples;
  for (py::handle c : drawn)
    tuples.append(PyTuple_Check(c.ptr()) ? py::reinterpret_borrow<py::object>(c) : py::object(py::make_tuple(c)));
  return tuples;
}

}  // namespace

void TGen::init(py::object self, py::object fun, py::object name, py::object arg_count, py::object datatypes_list,
                py::object feat_constraints_list, py::object tgraph, py::object apply_all, py::object col_names,
                py::object col_dtypes, py::object col_as_json_objects) {
  store_input_columns(self, col_names, col_dtypes, col_as_json_objects);
  self.attr("tgraph") = tgraph;
  self.attr("apply_all") = apply_all;
  self.attr("transform_type") = py::str(callable_member(fun, "fit") && callable_member(fun, "transform") ? "B" : "A");
  self.attr("fun") = fun;
  self.attr("name") = name_of_function(name, fun);
  self.attr("arg_count") = arg_count;
  self.attr("datatypes_list") = datatypes_list;
  self.attr("feat_constraints_list") = feat_constraints_list;
  if (truth(rich_compare(arg_count, py::int_(1), Py_LT)))
    raise(PyExc_ValueError, std::string("Need at least 1 argument. Provided ") + std::string(py::str(arg_count)));
  const py::int_ n_types(py::len(datatypes_list));
  const bool types_differ = !n_types.equal(arg_count);
  const py::int_ n_constraints(py::len(feat_constraints_list));
  if (types_differ || !n_constraints.equal(arg_count))
    raise(PyExc_ValueError, "Argument count does not match datatype_list (" + std::string(py::str(n_types)) +
                                ") or fc_list (" + std::string(py::str(n_constraints)) + ")");
  set_identity(self, "Tgen-", name);
}

py::object TGen::transform(py::object self, py::object X, py::object /*n_jobs*/, py::object return_new_cols_only) {
  const py::list candidates = list_copy(self.attr("candidates_"));
  const bool mode_b = py::str(self.attr("transform_type")).equal(py::str("B"));
  py::object fun = self.attr("fun");
  const py::list tobjects = mode_b ? list_copy(self.attr("tobjects_")) : py::list();
  ResultBlock joined(self, X, return_new_cols_only, candidates.size());
  NewColumns out(self, joined);
  for (size_t i = 0; i < candidates.size(); ++i) {
    py::object t = candidates[i];
    py::list positions;
    py::list inputs;
    for (py::handle c : t) {
      positions.append(c);
      inputs.append(out.input_json(c));
    }
    py::object result;
    if (mode_b) {
      result = tobjects[i].attr("transform")(
          X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)]);
    } else {
      std::vector<ql::EntriesHeld> held;
      py::list columns;
      for (py::handle c : t) {
        held.push_back(held_column_of(X, c.cast<Py_ssize_t>()));
        columns.append(held.back().values());
      }
      py::object f = self.attr("get_obj_clone_or_new_class_obj")(fun);
      PyObject* r = PyObject_CallObject(f.ptr(), py::tuple(columns).ptr());
      if (!r) throw py::error_already_set();
      result = py::reinterpret_steal<py::object>(r);
    }
    py::object normal = normalised(std::exchange(result, py::object()));
    Arrived block = joined.arrive_uncleaned(std::move(normal), BlockForm::ColumnOrMatrix);
    out.add(std::move(block), self.attr("combined_param_name")(t, out.input_names()), inputs,
            NewColumns::Several::OutputIndex);
  }
  return out.finish();
}

py::object TGen::get_candidates_space_descriptor(py::object self, py::object df, py::object col_names,
                                                 py::object col_dtypes) {
  std::vector<Positions> dims = tgen_feasible(self, df, col_names, col_dtypes);
  // Arguments after an empty one have no feasible tuple either; they are
  // listed empty so the descriptor keeps one dimension per argument.
  dims.resize(self.attr("arg_count").cast<size_t>());
  return make_descriptor(dims);
}

py::list TGen::get_candidates(py::object self, py::object df, py::object col_names, py::object col_dtypes) {
  return enumerate_tuples(tgen_feasible(self, df, col_names, col_dtypes), self.attr("arg_count").cast<size_t>());
}

py::object TGen::get_candidates_sub(py::object self, py::object df, py::object current_arg,
                                    py::object colids_tuple_list, py::object col_names, py::object col_dtypes) {
  const Py_ssize_t args = self.attr("arg_count").cast<Py_ssize_t>();
  const Py_ssize_t k = current_arg.cast<Py_ssize_t>();
  if (k >= args) return colids_tuple_list;
  DtypeTexts texts(df, col_names, col_dtypes, DtypeGuard::None);
  Positions feasible =
      feasible_positions(texts, df, col_names, resolve_basic_datatypes(self.attr("datatypes_list")[py::int_(k)]),
                         self.attr("feat_constraints_list")[py::int_(k)], self.attr("tgraph"));
  py::list next;
  if (feasible.empty()) return next;
  if (k == 0) {
    for (Py_ssize_t c : feasible) next.append(py::make_tuple(c));
  } else {
    StopPoll poll(64);
    // Each entry is held while it is extended: a handler that runs at a poll
    // may replace the caller's entries.
    for (py::handle t : colids_tuple_list) append_extended(next, py::reinterpret_borrow<py::object>(t), feasible, poll);
  }
  if (next.empty()) return next;
  return self.attr("get_candidates_sub")(df, py::int_(k + 1), next, col_names, col_dtypes);
}

py::str TGen::combined_param_name(py::object /*self*/, py::object candidate_cols_ids, py::object col_names) {
  py::str out("");
  for (py::handle x : candidate_cols_ids) out = py::str(out + py::str(col_names[x]) + py::str("___"));
  return out;
}

py::object TGen::get_df_from_tuple_of_series(py::object tofseries) {
  py::list series;
  Py_ssize_t i = 0;
  for (py::handle s : tofseries) {
    py::setattr(s, "name", py::str(py::int_(i++)));
    series.append(s);
  }
  return globals("pd").attr("concat")(series, py::arg("axis") = 1);
}

py::object TGen::fit(py::object self, py::object X, py::object /*y*/, py::object col_names, py::object col_dtypes,
                     py::object col_as_json_objects) {
  FitInputs in = resolve_fit_inputs(self, col_names, col_dtypes, col_as_json_objects);
  const size_t args = self.attr("arg_count").cast<size_t>();
  const std::vector<Positions> dims = tgen_feasible(self, X, in.names, in.dtypes);
  py::object candidates = choose_candidates(
      self, "candidates_",
      [&](const py::object& cap) {
        // The space keeps one dimension per argument, as the descriptor does.
        std::vector<Positions> full = dims;
        full.resize(args);
        py::object drawn = sample_of_space(self, full, cap);
        return drawn.is_none() ? drawn : py::object(as_tuples(drawn));
      },
      [&] { return enumerate_tuples(dims, args); });
  if (py::str(self.attr("transform_type")).equal(py::str("B"))) {
    py::list fitted;
    self.attr("tobjects_") = fitted;
    py::object fun = self.attr("fun");
    for (py::handle t : list_copy(candidates)) {
      py::list positions;
      for (py::handle c : t) positions.append(c);
      py::object fresh = self.attr("get_obj_clone_or_new_class_obj")(fun);
      py::object r = fresh.attr("fit")(X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), positions)]);
      fitted.append(r.is_none() ? fresh : r);
    }
  }
  return self;
}

py::object TGen::all_fc_satisifed(py::object self, py::object fcs, py::object dfc, py::object dfcname) {
  return py::bool_(predicates_pass(self.attr("tgraph"), fcs, dfc, dfcname));
}

}  // namespace ql::feature_forge
