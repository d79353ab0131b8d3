// The steps the feature transforms (TA1, TB1, TA2, TB2, TGen, TAM) share,
// each written once: what their constructors store, how a fit chooses its
// candidates under the graph's cap, how a call computes them (in a worker
// pool or one after another), and how their outputs become new columns with
// names and lineage descriptors. Each transform keeps what is its own: which
// columns suit it, how a result becomes a block, and how its columns are named.
#pragma once

#include "brisel/transforms/feature_forge/feasibility.hpp"
#include "brisel/transforms/feature_forge/ff_common.hpp"
#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "brisel/transforms/feature_forge/result_block.hpp"
#include "brisel/transforms/feature_forge/unique_names.hpp"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

namespace ql::feature_forge {

// One rule for every call of a transform (TA1, TA2, TB1, TB2, TGen): it takes
// its candidate list and fitted objects (each as a list_copy) and its
// function once, at its start, before it runs anything of the caller's, in
// serial and pool mode alike. A function or estimator may extend, clear or
// replace the transform's own lists, or rebind its function, while the call
// runs; the call goes on with what it took, and the change shows from the
// next call on.

// ---- Constructors, and the method namestr

// The name a function transform takes when none is given: the function's own.
inline py::object name_of_function(const py::object& name, const py::object& fun) {
  return name.is_none() ? py::object(fun.attr("__name__")) : name;
}

// The name a per-column or pairwise estimator transform takes when none is
// given: the wrapped class's own name (any callable that has one).
inline py::object name_of_class(const py::object& name, const py::object& tans_class) {
  return name.is_none() ? py::object(tans_class.attr("__name__")) : name;
}

// A predicate list of None becomes a list of the instance's own.
inline py::object own_list(const py::object& constraints) {
  return constraints.is_none() ? py::object(py::list()) : constraints;
}

inline void set_identity(const py::object& self, const char* prefix, const py::handle& name) {
  self.attr("uid") = named_uid(prefix, name);
  self.attr("long_name") = self.attr("uid");
}

// The input columns a constructor is given: col_names, col_dtypes and
// col_as_json_objects, stored in this order.
void store_input_columns(const py::object& self, const py::object& col_names, const py::object& col_dtypes,
                         const py::object& col_as_json_objects);

// The method namestr of the transforms: the keys of `namespace` whose value
// is `obj` itself.
py::list namestr(py::object self, py::object obj, py::object namespace_);

// ---- A fit's candidates and the graph's cap
//
// A fit keeps every candidate unless the transform's graph sets a cap (its
// max_feature_generate_one_node); it then keeps the base class's random
// sample of at most that many.

// The cap of the graph, when a graph is given and its cap is not None.
std::optional<py::object> graph_cap(const py::object& tgraph);

// The sample of the candidate space of `dims` (one position list per
// argument), drawn by reduce_count_of_candidates_from_search_space_descriptor;
// None when the space is within the cap.
py::object sample_of_space(const py::object& self, const std::vector<Positions>& dims, const py::object& cap);

// The sample of a list of candidates, drawn by reduce_count_of_candidates.
py::object sample_of_list(const py::object& self, const py::object& candidates, const py::object& cap);

// Chooses a fit's candidates and stores them as self.<attr>, which holds None
// while they are chosen: sample(cap) when the graph sets a cap, or every()
// when it sets none or the sample is None.
template <class Sample, class Every>
py::object choose_candidates(const py::object& self, const char* attr, Sample&& sample, Every&& every) {
  self.attr(attr) = py::none();
  py::object chosen = py::none();
  if (auto cap = graph_cap(self.attr("tgraph"))) chosen = sample(*cap);
  if (chosen.is_none()) chosen = every();
  self.attr(attr) = chosen;
  return chosen;
}

// The columns a transform applied column by column (TA1, TB1) is fitted on,
// stored as colids_: with apply_all, the positions feasible() finds, under the
// cap; without, column 0 of an X of one column. An X of more columns without
// apply_all gives nullopt and stores nothing: the transform says so its own way.
template <class Feasible>
std::optional<py::object> choose_columns(const py::object& self, const py::object& X, Feasible&& feasible) {
  if (truth(self.attr("apply_all"))) {
    const Positions columns = feasible();
    return choose_candidates(
        self, "colids_", [&](const py::object& cap) { return sample_of_space(self, {columns}, cap); },
        [&] { return positions_list(columns); });
  }
  if (column_count(X) != 1) return std::nullopt;
  py::list only;
  only.append(py::int_(0));
  self.attr("colids_") = only;
  return only;
}

// Whether a transform made for one column (apply_all is False itself) is given
// an X of another width at transform time.
bool refuses_width(const py::object& self, const py::object& X);

// What a transform made for one column says of an X of another width, at
// transform time and at fit time.
py::object width_refused_at_transform(const py::object& self);
py::object width_refused_at_fit(const py::object& self);

// ---- Computing a call's candidates

// When the graph's multiprocessing attribute asks for the worker pool.
enum class PoolWhen {
  IsTrue,     // only the value True itself (TA1)
  TestsTrue,  // any value that tests true (TB1, TA2)
};

// Whether a call computes its candidates in the worker pool; reads the
// graph's multiprocessing attribute once.
bool pool_asked(const py::object& tgraph, PoolWhen when);

// Hands take(output) the output of each of `count` candidates, in candidate
// order, as it comes, so that a call holds no more of them than it must. With
// the pool, job(i) is the (callable, args) pair a worker runs for candidate i
// (a worker gets no more than that; its columns are X's own, taken from X as
// it stands when the call is handed over, which run_in_pool copies only for a
// pool that may run the call in this process), and each result comes back
// through treat(result); otherwise serial(i) computes candidate i, one after
// another.
template <class Job, class Treat, class Serial, class Take>
void each_candidate_output(bool pool, const py::object& n_jobs, size_t count, Job&& job, Treat&& treat,
                           Serial&& serial, Take&& take) {
  if (!pool) {
    for (size_t i = 0; i < count; ++i) take(serial(i));
    return;
  }
  // From the first result that is not treatable_in_pool on, results are
  // treated once every one is in, in candidate order, as all were.
  std::vector<py::object> waiting;
  auto treat_and_take = [&](py::object& result) {
    py::object output = treat(result);
    result = py::object();  // the output alone holds what it views
    take(std::move(output));
  };
  run_in_pool(n_jobs, count, job, [&](py::object result) {
    if (waiting.empty() && treatable_in_pool(result))
      treat_and_take(result);
    else
      waiting.push_back(std::move(result));
  });
  for (py::object& result : waiting) treat_and_take(result);
}

// ---- New columns: appended, named and described

// {"functionName": name, "type": "function", "parameter": params}.
py::dict function_json(const py::object& name, const py::list& params);

// The texts name + "(" + inner + ")" and name + "_" + k.
py::object call_name(const py::object& name, const py::object& inner);
py::object indexed_name(const py::object& name, Py_ssize_t k);

// Stores the names, dtypes and lineage descriptors of one call's new columns
// as new_column_names_, new_column_dtypes_ and new_column_as_json_objects_.
void store_new_columns(const py::object& self, const py::list& names, const py::list& dtypes,
                       const py::list& jsons);

// The generated columns of one transform call with their names, dtypes and
// lineage descriptors, collected in the order the columns are appended, and
// the result they make with X. Each name is made unique against the input
// names and the names made before it.
class NewColumns {
 public:
  // How a candidate with several outputs is described.
  enum class Several {
    OutputIndex,   // "functionName" is the name; "parameter" starts with {"output_index": k}
    IndexedName,   // "functionName" is name_k; "parameter" holds the inputs alone
  };

  // What a kept block of more than two dimensions adds.
  enum class Deeper {
    ByOutputs,  // one column per entry of its second axis, as a matrix's (TGen, TB1)
    AsIs,       // one new column, the block as it is, which the join refuses
                // (TA1, whose function gives several outputs only as a matrix)
  };

  // Reads the transform's input names (col_names_), their lineage descriptors
  // (col_as_json_objects_) and its name, in this order. The columns go to
  // `result`, which holds those of the blocks written as they arrived.
  NewColumns(const py::object& self, ResultBlock& result);

  const py::object& input_names() const { return names_in_; }
  // str(col_names_[position]) and col_as_json_objects_[position].
  py::str input_name(const py::handle& position) const;
  py::object input_json(const py::handle& position) const;
  // The lineage descriptors of the inputs of one candidate, in order.
  py::list inputs(std::initializer_list<py::handle> positions) const;

  // Appends the outputs of one candidate: one column named name(inner) when
  // the block has one output, else column k named name_k(inner). A kept
  // block is zeroed of NaN and infinities, column by column.
  void add(Arrived block, const py::object& inner, const py::list& inputs, Several several,
           Deeper deeper = Deeper::ByOutputs);

  // Appends a candidate's block as one new column named name(inner), whatever
  // its shape (the join refuses a block that is not one column).
  void add_one(Arrived block, const py::object& inner, const py::list& inputs);

  // Stores the three new_column_ lists and returns what
  // self.safe_computed_columns(columns, X, return_new_cols_only) gives.
  py::object finish() const;

 private:
  // Names column k of a candidate (the only one unless several_outputs);
  // dtype() gives its dtype once the name is taken.
  template <class Dtype>
  void name_column(const py::object& inner, const py::list& inputs, Several several, Py_ssize_t k,
                   bool several_outputs, Dtype&& dtype);

  py::object self_, names_in_, jsons_in_, name_;
  UniqueNames unique_;
  ResultBlock& result_;
  py::list names_, dtypes_, jsons_;
};

// The new columns of a transform applied column by column, candidate i being
// column colids[i]: arrived[i] (in candidate order), a kept one made a block
// by block(kept) when it is named. `colids` is the call's own copy, of which
// one block arrived per entry.
template <class Block>
py::object append_column_outputs(const py::object& self, ResultBlock& result, const py::list& colids,
                                 std::vector<Arrived>& arrived, Block&& block, NewColumns::Several several,
                                 NewColumns::Deeper deeper) {
  NewColumns out(self, result);
  for (size_t i = 0; i < arrived.size(); ++i) {
    py::object c = colids[i];
    py::list inputs = out.inputs({c});
    Arrived a = std::move(arrived[i]);
    if (a.kept) a.kept = block(a.kept);
    out.add(std::move(a), out.input_name(c), inputs, several, deeper);
  }
  return out.finish();
}

}  // namespace ql::feature_forge
