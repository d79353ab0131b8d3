/*
 * Shared helpers for the feature transforms: storing input-column metadata on a transformer,
 * reading the graph's cap and multiprocessing flag, drawing samples through the transformer's own
 * reduce methods, width checks with their messages, and naming new columns. NewColumns takes each
 * new block's values into a ResultBlock and records, for every output column, a name, a dtype and
 * a function JSON. finish stores those three lists as new_column_*_ on the transformer and returns
 * the block's result, so every add and add_one call must come before it.
 */
#include "brisel/transforms/feature_forge/transform_common.hpp"

namespace ql::feature_forge {

void store_input_columns(const py::object& self, const py::object& col_names, const py::object& col_dtypes,
                         const py::object& col_as_json_objects) {
  self.attr("col_names") = col_names;
  self.attr("col_dtypes") = col_dtypes;
  self.attr("col_as_json_objects") = col_as_json_objects;
}

// Matches by identity, not equality: every key whose value is the very object obj is returned, in
// the namespace's iteration order, and the list is empty when none is.
py::list namestr(py::object /*self*/, py::object obj, py::object namespace_) {
  py::list out;
  for (py::handle key : namespace_) {
    py::object value = namespace_[key];
    if (value.ptr() == obj.ptr()) out.append(key);
  }
  return out;
}

// Absent only when there is no graph or its max_feature_generate_one_node is None; any other
// value, 0 included, comes back unchecked.
std::optional<py::object> graph_cap(const py::object& tgraph) {
  if (tgraph.is_none()) return std::nullopt;
  py::object cap = tgraph.attr("max_feature_generate_one_node");
  if (cap.is_none()) return std::nullopt;
  return cap;
}

py::object sample_of_space(const py::object& self, const std::vector<Positions>& dims, const py::object& cap) {
  return self.attr("reduce_count_of_candidates_from_search_space_descriptor")(make_descriptor(dims), cap);
}

py::object sample_of_list(const py::object& self, const py::object& candidates, const py::object& cap) {
  return self.attr("reduce_count_of_candidates")(candidates, cap);
}

// Only the False object itself refuses, so an apply_all of 0 or None never does; with False, a
// one-column X passes and a three-column X is refused.
bool refuses_width(const py::object& self, const py::object& X) {
  return self.attr("apply_all").ptr() == Py_False && column_count(X) != 1;
}

py::object width_refused_at_transform(const py::object& self) {
  return py::str("More than admissible number of columns provided for transform with apply_all=False for "
                 "transform ") +
         self.attr("name");
}

py::object width_refused_at_fit(const py::object& self) {
  return py::str("More columns than 1 provided for apply_all in transform ") + self.attr("name");
}

// IsTrue demands the True object itself, while the other mode takes any truthy value, such as 1.
bool pool_asked(const py::object& tgraph, PoolWhen when) {
  if (tgraph.is_none()) return false;
  py::object asked = tgraph.attr("multiprocessing");
  return when == PoolWhen::IsTrue ? asked.ptr() == Py_True : truth(asked);
}

py::dict function_json(const py::object& name, const py::list& params) {
  py::dict out;
  out[globals("JSON_FUNCTION_NAME_TOKEN")] = name;
  out[globals("JSON_TYPE_TOKEN")] = globals("JSON_TYPE_FUNCTION_VALUE");
  out[globals("JSON_PARAMETER_TOKEN")] = params;
  return out;
}

py::object call_name(const py::object& name, const py::object& inner) {
  return name + py::str("(") + inner + py::str(")");
}

py::object indexed_name(const py::object& name, Py_ssize_t k) {
  return name + py::str("_") + py::str(py::int_(k));
}

void store_new_columns(const py::object& self, const py::list& names, const py::list& dtypes,
                       const py::list& jsons) {
  self.attr("new_column_names_") = names;
  self.attr("new_column_dtypes_") = dtypes;
  self.attr("new_column_as_json_objects_") = jsons;
}

NewColumns::NewColumns(const py::object& self, ResultBlock& result)
    : self_(self),
      names_in_(self.attr("col_names_")),
      jsons_in_(self.attr("col_as_json_objects_")),
      name_(self.attr("name")),
      unique_(names_in_),
      result_(result) {}

py::str NewColumns::input_name(const py::handle& position) const { return py::str(names_in_[position]); }

py::object NewColumns::input_json(const py::handle& position) const { return jsons_in_[position]; }

py::list NewColumns::inputs(std::initializer_list<py::handle> positions) const {
  py::list out;
  for (const py::handle& p : positions) out.append(input_json(p));
  return out;
}

// dtype is a callable, so it is read only once the column is named; names pass through unique_,
// which is built from the input names.
template <class Dtype>
void NewColumns::name_column(const py::object& inner, const py::list& inputs, Several several, Py_ssize_t k,
                             bool several_outputs, Dtype&& dtype) {
  if (!several_outputs) {
    names_.append(unique_.take(call_name(name_, inner)));
    dtypes_.append(dtype());
    jsons_.append(function_json(name_, list_copy(inputs)));
    return;
  }
  // For k=2 and name f the column becomes f_2(inner); with OutputIndex the JSON keeps the name f
  // and prepends {"output_index": 2} to the inputs, otherwise it is named f_2.
  py::object stem = indexed_name(name_, k);
  names_.append(unique_.take(call_name(stem, inner)));
  dtypes_.append(dtype());
  if (several == Several::OutputIndex) {
    py::list params;
    py::dict index;
    index["output_index"] = py::int_(k);
    params.append(index);
    for (py::handle j : inputs) params.append(j);
    jsons_.append(function_json(name_, params));
  } else {
    jsons_.append(function_json(stem, list_copy(inputs)));
  }
}

void NewColumns::add_one(Arrived block, const py::object& inner, const py::list& inputs) {
  // The dtype comes from the kept values when present, else from the block; unlike add, the values
  // are kept uncleaned.
  name_column(inner, inputs, Several::OutputIndex, 0, false,
              [&]() -> py::object { return block.kept ? py::object(block.kept.attr("dtype")) : block.dtype; });
  if (block.kept) result_.keep(block.kept);
}

void NewColumns::add(Arrived block, const py::object& inner, const py::list& inputs, Several several,
                     Deeper deeper) {
  // Without values only the metadata is recorded: one name per column of the block's width, and a
  // width of 1 takes the plain name.
  if (!block.kept) {
    for (Py_ssize_t k = 0; k < block.width; ++k)
      name_column(inner, inputs, several, k, block.width != 1, [&]() -> py::object { return block.dtype; });
    return;
  }
  const py::object& kept = block.kept;
  // Taken as it is, a block of more than two dimensions is one new column
  // whatever its second axis holds (none, when a boolean entry cut it out),
  // and the join answers for it.
  const bool as_is = deeper == Deeper::AsIs && py::len(kept.attr("shape")) > 2;
  const Py_ssize_t n = as_is ? 1 : output_count(kept);
  py::object clean = globals("FrameTools").attr("replace_nan_and_inf");
  if (n == 1) {
    py::object column = clean(kept);
    // A one-dimensional result is turned into a single column so that every kept block is
    // two-dimensional.
    if (py::len(column.attr("shape")) == 1) column = column.attr("reshape")(-1, 1);
    name_column(inner, inputs, several, 0, false, [&]() -> py::object { return column.attr("dtype"); });
    result_.keep(column);
    return;
  }
  // Each column is cleaned and kept before it is named, and its dtype is read from the cleaned
  // values.
  for (Py_ssize_t k = 0; k < n; ++k) {
    py::object column = clean(block_column(kept, k));
    result_.keep(column);
    name_column(inner, inputs, several, k, true, [&]() -> py::object { return column.attr("dtype"); });
  }
}

py::object NewColumns::finish() const {
  // The lists are stored on the transformer before the joined result is built.
  store_new_columns(self_, names_, dtypes_, jsons_);
  return result_.finish();
}

}  // namespace ql::feature_forge
