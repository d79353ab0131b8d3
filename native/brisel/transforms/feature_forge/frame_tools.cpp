// class FrameTools: dtype-name lists, category expansion, unique names,
// lineage descriptors of input columns and the zeroing of NaN and infinities.
#include "brisel/transforms/feature_forge/frame_tools.hpp"
#include "common/dtype_names.hpp"
#include "common/pyinterop.hpp"
#include "kernels/nan_inf_zero.hpp"

#include <pybind11/numpy.h>

#include <vector>

namespace ql::feature_forge {

namespace {

py::object tools() { return globals("FrameTools"); }

// NumPy's own route: the masks and the masked assignment, with NumPy's errors.
py::object replace_through_numpy(const py::object& col) {
  py::object np = globals("np");
  py::object nan_mask = np.attr("isnan")(col);
  if (truth(nan_mask.attr("any")())) col[nan_mask] = py::int_(0);
  py::object inf_mask = np.attr("isinf")(col);
  if (truth(inf_mask.attr("any")())) col[inf_mask] = py::int_(0);
  return col;
}

kernels::StridedBlock block_of(const py::array& arr, std::vector<std::int64_t>& shape,
                               std::vector<std::int64_t>& strides) {
  shape.assign(arr.shape(), arr.shape() + arr.ndim());
  strides.assign(arr.strides(), arr.strides() + arr.ndim());
  return {static_cast<char*>(const_cast<void*>(arr.data())), shape.size(), shape.data(), strides.data()};
}

template <class T>
py::object replace_native(const py::array& arr, const py::object& col) {
  std::vector<std::int64_t> shape, strides;
  kernels::StridedBlock block = block_of(arr, shape, strides);
  if (!kernels::any_nan_or_inf<T>(block)) return col;
  // A read-only array is refused by NumPy's own assignment, with its message.
  if (!arr.writeable()) return replace_through_numpy(col);
  kernels::zero_nan_and_inf<T>(block);
  return col;
}

}  // namespace

namespace FrameTools {

py::list NumericDataTypes() { return numeric_dtype_names(); }
py::list IntDataTypes() { return int_dtype_names(); }
py::list FloatDataTypes() { return float_dtype_names(); }

py::object get_basic_types(py::object cat) { return expand_dtype_category(tools(), cat); }

py::object replace_nan_and_inf(py::object col) {
  // Native pass for aligned float32/float64 arrays in native byte order;
  // anything else (other dtypes, unaligned views, lists) takes NumPy's
  // route. A byte-swapped array is searched in its copy in native order and
  // left as it is when it holds neither NaN nor an infinity; the writes are
  // NumPy's.
  if (py::isinstance<py::array>(col)) {
    py::array arr = py::reinterpret_borrow<py::array>(col);
    py::dtype dt = arr.dtype();
    const bool aligned = (arr.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
    const bool typed = dt.kind() == 'f' && (dt.itemsize() == 8 || dt.itemsize() == 4);
    if (typed && aligned && !is_byte_swapped(dt))
      return dt.itemsize() == 8 ? replace_native<double>(arr, col) : replace_native<float>(arr, col);
    if (typed && is_byte_swapped(dt)) {
      const py::array native = native_byte_order(col);
      std::vector<std::int64_t> shape, strides;
      const bool found = dt.itemsize() == 8 ? kernels::any_nan_or_inf<double>(block_of(native, shape, strides))
                                            : kernels::any_nan_or_inf<float>(block_of(native, shape, strides));
      if (!found) return col;
    }
  }
  return replace_through_numpy(col);
}

bool all_feats_numeric(py::object df) {
  const py::object count = df.attr("shape")[py::int_(1)];
  const Py_ssize_t n = count.cast<Py_ssize_t>();
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::object column;
    try {
      column = df[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))];
      if (!in_numeric_dtype_names(tools(), column.attr("dtype"))) return false;
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      if (column) ql::print(column);
      throw;
    }
  }
  return true;
}

py::object get_unique_column_name(py::object proposed_name, py::object existing_name_list) {
  // The container's own membership: a set answers by hashing, a list by scanning.
  return unique_column_name(proposed_name, existing_name_list);
}

py::dict get_json_for_name(py::object name) {
  py::dict out;
  out["featureName"] = py::str(name);
  out[globals("JSON_TYPE_TOKEN")] = globals("JSON_TYPE_FEATURE_VALUE");
  return out;
}

py::list build_json_objects(py::object names, py::object name_to_json_map) {
  py::list out;
  py::object get = name_to_json_map.attr("get");
  for (py::handle name : names) {
    py::object found = get(name);
    out.append(found.is_none() ? py::object(tools().attr("get_json_for_name")(name)) : found);
  }
  return out;
}

}  // namespace FrameTools

py::list resolve_basic_datatypes(const py::object& datatypes) {
  py::list out;
  for (py::handle word : datatypes) {
    py::object types = tools().attr("get_basic_types")(word);
    for (py::handle t : types) out.append(t);
  }
  return out;
}

}  // namespace ql::feature_forge
