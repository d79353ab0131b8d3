#include "brisel/transforms/feature_forge/transform_common.hpp"
#include "kernels/column_gather.hpp"

#include <pybind11/numpy.h>

namespace ql::feature_forge {

namespace {

// A new list with the same elements (the descriptors themselves, shared).
py::list copy_of(const py::list& items) {
  PyObject* r = PySequence_List(items.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(r);
}

// The columns of `blocks` side by side, joined natively when they are all
// two-dimensional base-class arrays of one plain element type in the
// machine's byte order with one row count (the result is then exactly
// NumPy's concatenation, which would hand back an array subclass or turn
// swapped bytes into native ones); false otherwise.
bool joined_natively(const std::vector<py::object>& blocks, py::object& out) {
  if (blocks.empty()) return false;
  py::object ndarray = globals("np").attr("ndarray");
  std::vector<py::array> arrays;
  for (const py::object& b : blocks) {
    if (!py::type::handle_of(b).is(ndarray)) return false;
    py::array a = py::reinterpret_borrow<py::array>(b);
    if (a.ndim() != 2) return false;
    arrays.push_back(a);
  }
  py::dtype dt = arrays[0].dtype();
  const char kind = dt.kind();
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f' && kind != 'c') return false;
  if (!truth(dt.attr("isnative"))) return false;
  const py::ssize_t rows = arrays[0].shape(0);
  py::ssize_t width = 0;
  std::vector<kernels::GatherSource> sources;
  for (const py::array& a : arrays) {
    if (a.shape(0) != rows || !truth(rich_compare(a.dtype(), dt, Py_EQ))) return false;
    sources.push_back({static_cast<const char*>(a.data()), static_cast<std::int64_t>(a.strides(0)),
                       static_cast<std::int64_t>(a.strides(1)), static_cast<std::size_t>(a.shape(1))});
    width += a.shape(1);
  }
  py::array result(dt, std::vector<py::ssize_t>{rows, width});
  kernels::gather_columns(sources.data(), sources.size(), static_cast<std::size_t>(rows),
                          static_cast<std::size_t>(dt.itemsize()), static_cast<char*>(result.mutable_data()),
                          static_cast<std::int64_t>(result.strides(0)));
  out = result;
  return true;
}

// Whether the transform's safe_computed_columns is the base class's own, so
// that the native join gives what it would; a subclass's own join is used as is.
bool joins_as_base_class(const py::object& self) {
  py::object own = py::dict(globals("BriselTransformer").attr("__dict__"))["safe_computed_columns"];
  py::object bound = py::type::handle_of(self).attr("safe_computed_columns");
  return py::getattr(bound, "__func__", py::none()).is(py::getattr(own, "__func__", py::none()));
}

}  // namespace

void store_input_columns(const py::object& self, const py::object& col_names, const py::object& col_dtypes,
                         const py::object& col_as_json_objects) {
  self.attr("col_names") = col_names;
  self.attr("col_dtypes") = col_dtypes;
  self.attr("col_as_json_objects") = col_as_json_objects;
}

py::list namestr(py::object /*self*/, py::object obj, py::object namespace_) {
  py::list out;
  for (py::handle key : namespace_) {
    py::object value = namespace_[key];
    if (value.ptr() == obj.ptr()) out.append(key);
  }
  return out;
}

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

NewColumns::NewColumns(const py::object& self)
    : self_(self),
      names_in_(self.attr("col_names_")),
      jsons_in_(self.attr("col_as_json_objects_")),
      name_(self.attr("name")),
      unique_(names_in_) {}

py::str NewColumns::input_name(const py::handle& position) const { return py::str(names_in_[position]); }

py::object NewColumns::input_json(const py::handle& position) const { return jsons_in_[position]; }

py::list NewColumns::inputs(std::initializer_list<py::handle> positions) const {
  py::list out;
  for (const py::handle& p : positions) out.append(input_json(p));
  return out;
}

void NewColumns::add_one(const py::object& block, const py::object& inner, const py::list& inputs) {
  names_.append(unique_.take(call_name(name_, inner)));
  dtypes_.append(block.attr("dtype"));
  jsons_.append(function_json(name_, copy_of(inputs)));
  columns_.append(block);
}

void NewColumns::add(const py::object& block, const py::object& inner, const py::list& inputs, Several several) {
  const Py_ssize_t n = output_count(block);
  py::object clean = globals("FrameTools").attr("replace_nan_and_inf");
  if (n == 1) {
    py::object column = clean(block);
    if (py::len(column.attr("shape")) == 1) column = column.attr("reshape")(-1, 1);
    names_.append(unique_.take(call_name(name_, inner)));
    dtypes_.append(column.attr("dtype"));
    jsons_.append(function_json(name_, copy_of(inputs)));
    columns_.append(column);
    return;
  }
  for (Py_ssize_t k = 0; k < n; ++k) {
    py::object column = clean(block_column(block, k));
    columns_.append(column);
    py::object stem = indexed_name(name_, k);
    names_.append(unique_.take(call_name(stem, inner)));
    dtypes_.append(column.attr("dtype"));
    if (several == Several::OutputIndex) {
      py::list params;
      py::dict index;
      index["output_index"] = py::int_(k);
      params.append(index);
      for (py::handle j : inputs) params.append(j);
      jsons_.append(function_json(name_, params));
    } else {
      jsons_.append(function_json(stem, copy_of(inputs)));
    }
  }
}

py::object NewColumns::finish(const py::object& X, const py::object& return_new_cols_only) {
  store_new_columns(self_, names_, dtypes_, jsons_);
  if (!columns_.empty() && joins_as_base_class(self_)) {
    // The join of safe_computed_columns in one native pass where it can be
    // promised equal: one copy instead of two concatenations.
    const bool only_new = truth(return_new_cols_only);
    std::vector<py::object> blocks;
    if (!only_new) blocks.push_back(X);
    for (py::handle c : columns_) blocks.push_back(py::reinterpret_borrow<py::object>(c));
    py::object joined;
    if (joined_natively(blocks, joined)) return joined;
  }
  return self_.attr("safe_computed_columns")(columns_, X, return_new_cols_only);
}

}  // namespace ql::feature_forge
