#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "common/interpreter_compat.hpp"
#include "kernels/column_gather.hpp"

#include <pybind11/numpy.h>

#include <string>
#include <vector>

namespace ql::feature_forge {

namespace {

py::object all_rows() { return py::slice(py::none(), py::none(), py::none()); }

py::object get_item(const py::handle& obj, const py::handle& key) {
  PyObject* r = PyObject_GetItem(obj.ptr(), key.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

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

// How long a caller sleeps on a pending result before it looks at the
// workers again: a dead worker is noticed within this time, and a caller
// waiting on long work wakes ten times a second at most.
constexpr double kWatchSeconds = 0.1;

// The processes the pool started with (none for a pool whose workers cannot
// be watched). The pool replaces a worker that dies and drops the task it
// was running, so only these tell that a result will never come.
py::list started_workers(const py::object& pool) {
  PyObject* workers = compat::pool_worker_processes(pool.ptr());
  if (!workers) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(workers);
}

[[noreturn]] void raise_broken_pool(const py::handle& worker) {
  py::object code = worker.attr("exitcode");
  std::string text = "A worker process of the pool (pid " + std::string(py::str(worker.attr("pid"))) +
                     ") terminated abruptly with exit code " + std::string(py::str(code));
  if (py::isinstance<py::int_>(code) && code.cast<long long>() < 0)
    text += " (killed by signal " + std::to_string(-code.cast<long long>()) + ")";
  text += " while the pool's tasks were pending";
  raise(module_attr("concurrent.futures.process", "BrokenProcessPool").ptr(), text);
}

// pending.get(), or BrokenProcessPool as soon as one of `workers` has exited
// while the result is still out (none of them exits on its own before the
// pool is closed).
py::object result_watching(const py::handle& pending, const py::list& workers) {
  if (workers.empty()) return pending.attr("get")();
  py::object ready = pending.attr("ready"), wait = pending.attr("wait");
  const py::float_ interval(kWatchSeconds);
  while (!truth(ready())) {
    for (py::handle w : workers)
      if (!w.attr("exitcode").is_none()) raise_broken_pool(w);
    wait(interval);
  }
  return pending.attr("get")();
}

}  // namespace

py::object as_column_block(const py::object& result) {
  py::object block = result;
  const std::string kind = type_name(result);
  if (kind == "DataFrame" || kind == "Series") block = result.attr("values");
  py::object ndim = py::getattr(block, "ndim", py::none());
  if (!ndim.is_none() && !ndim.equal(py::int_(1))) return block;
  return get_item(block, py::make_tuple(all_rows(), py::none()));
}

py::object with_trailing_axis(const py::object& result) {
  py::object block = result;
  const std::string kind = type_name(result);
  if (kind == "DataFrame" || kind == "Series") block = result.attr("values");
  return get_item(block, py::make_tuple(py::ellipsis(), py::none()));
}

py::object cleaned_block(const py::object& result, BlockShape shape) {
  py::object block = shape == BlockShape::Columns ? as_column_block(result) : with_trailing_axis(result);
  return globals("FrameTools").attr("replace_nan_and_inf")(block);
}

py::object exec_columns(const py::object& fun, const py::tuple& columns, BlockShape shape) {
  PyObject* r = PyObject_CallObject(fun.ptr(), columns.ptr());
  if (!r) throw py::error_already_set();
  return cleaned_block(py::reinterpret_steal<py::object>(r), shape);
}

py::object block_column(const py::object& block, Py_ssize_t k) {
  return get_item(block, py::make_tuple(all_rows(), py::slice(k, k + 1, 1)));
}

Py_ssize_t output_count(const py::object& block) {
  py::object shape = block.attr("shape");
  if (py::len(shape) == 1) return 1;
  return shape[py::int_(1)].cast<Py_ssize_t>();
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

py::list run_in_pool(const py::object& n_jobs, const py::list& calls) {
  py::object pool = globals("multiprocessing").attr("Pool")(n_jobs);
  py::list results;
  try {
    py::list workers = started_workers(pool);
    py::list pending;
    for (py::handle c : calls) pending.append(pool.attr("apply_async")(c[py::int_(0)], c[py::int_(1)]));
    for (py::handle p : pending) results.append(result_watching(p, workers));
    pool.attr("close")();
  } catch (...) {
    // A worker's error is held by the exception object; the pool goes first.
    try {
      pool.attr("terminate")();
      pool.attr("join")();
    } catch (py::error_already_set&) {
    }
    throw;
  }
  pool.attr("join")();
  return results;
}

void NewColumns::add_one(const py::object& block, const py::object& name, const py::object& inner,
                         const py::list& inputs) {
  names_.append(unique_.take(call_name(name, inner)));
  dtypes_.append(block.attr("dtype"));
  jsons_.append(function_json(name, copy_of(inputs)));
  columns_.append(block);
}

void NewColumns::add(const py::object& block, const py::object& name, const py::object& inner,
                     const py::list& inputs, Several several) {
  const Py_ssize_t n = output_count(block);
  py::object clean = globals("FrameTools").attr("replace_nan_and_inf");
  if (n == 1) {
    py::object column = clean(block);
    if (py::len(column.attr("shape")) == 1) column = column.attr("reshape")(-1, 1);
    names_.append(unique_.take(call_name(name, inner)));
    dtypes_.append(column.attr("dtype"));
    jsons_.append(function_json(name, copy_of(inputs)));
    columns_.append(column);
    return;
  }
  for (Py_ssize_t k = 0; k < n; ++k) {
    py::object column = clean(block_column(block, k));
    columns_.append(column);
    py::object stem = indexed_name(name, k);
    names_.append(unique_.take(call_name(stem, inner)));
    dtypes_.append(column.attr("dtype"));
    if (several == Several::OutputIndex) {
      py::list params;
      py::dict index;
      index["output_index"] = py::int_(k);
      params.append(index);
      for (py::handle j : inputs) params.append(j);
      jsons_.append(function_json(name, params));
    } else {
      jsons_.append(function_json(stem, copy_of(inputs)));
    }
  }
}

py::object NewColumns::finish(const py::object& self, const py::object& X, const py::object& return_new_cols_only) {
  self.attr("new_column_names_") = names_;
  self.attr("new_column_dtypes_") = dtypes_;
  self.attr("new_column_as_json_objects_") = jsons_;
  if (!columns_.empty() && joins_as_base_class(self)) {
    // The join of safe_computed_columns in one native pass where it can be
    // promised equal: one copy instead of two concatenations.
    const bool only_new = truth(return_new_cols_only);
    std::vector<py::object> blocks;
    if (!only_new) blocks.push_back(X);
    for (py::handle c : columns_) blocks.push_back(py::reinterpret_borrow<py::object>(c));
    py::object joined;
    if (joined_natively(blocks, joined)) return joined;
  }
  return self.attr("safe_computed_columns")(columns_, X, return_new_cols_only);
}

}  // namespace ql::feature_forge
