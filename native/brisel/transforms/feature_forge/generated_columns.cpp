#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "common/interpreter_compat.hpp"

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

// How long a caller sleeps on a pending result before it looks at the
// workers again: a dead worker is noticed within this time, and a caller
// waiting on long work wakes ten times a second at most.
constexpr double kWatchSeconds = 0.1;

// The processes the pool started with (none for a pool whose workers cannot
// be watched, a thread pool among them). The pool replaces a worker that dies
// and drops the task it was running, so only these tell that a result will
// never come.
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

void check(int status) {
  if (status < 0) throw py::error_already_set();
}

// Every worker process the pool has now or started with, each once.
py::list all_workers(const py::object& pool, const py::list& started) {
  py::list all = started_workers(pool);
  for (py::handle w : started) {
    bool seen = false;
    for (py::handle v : all) seen = seen || v.is(w);
    if (!seen) all.append(w);
  }
  return all;
}

// After close(): waits for the workers to leave, as join() would; true when
// every one of them left of itself, false as soon as one is found dead (an
// idle worker killed from outside can take the task queue's read lock with
// it, and then the others never get their order to leave).
bool workers_end_cleanly(const py::object& pool, const py::list& started) {
  if (started.empty()) return true;
  check(compat::pool_stop_replacing_workers(pool.ptr()));
  const py::list workers = all_workers(pool, started);
  py::object wait;
  for (;;) {
    py::list running;
    for (py::handle w : workers) {
      py::object code = w.attr("exitcode");
      if (code.is_none())
        running.append(w.attr("sentinel"));
      else if (!code.equal(py::int_(0)))
        return false;
    }
    if (running.empty()) return true;
    if (!wait) wait = module_attr("multiprocessing.connection", "wait");
    wait(running);
  }
}

// Ends the pool whatever its workers did: a worker that terminate() stops
// with SIGTERM, or that was killed from outside, may die holding one of the
// pool's locks or halfway through a message, and terminate() then waits for
// it forever. So no worker is left to be restarted, every worker is killed
// and reaped, what a dead one may hold is released, and only then is the
// pool terminated and joined. A pool whose workers cannot be watched is
// terminated as it is.
void take_apart(const py::object& pool, const py::list& started) {
  if (!started.empty()) {
    check(compat::pool_stop_replacing_workers(pool.ptr()));
    const py::list workers = all_workers(pool, started);
    for (py::handle w : workers)
      if (w.attr("exitcode").is_none()) w.attr("kill")();
    for (py::handle w : workers) w.attr("join")();
    check(compat::pool_release_after_workers_died(pool.ptr()));
  }
  pool.attr("terminate")();
  pool.attr("join")();
}

// Whether the pool hands every call to a worker process as a pickle: then
// each worker unpickles its own copy of the arguments, which nothing in this
// process can write over. Any other pool (a thread pool, a stand-in, a
// subclass) may run the calls here.
bool sends_pickled_calls(const py::object& pool) {
  return py::type::handle_of(pool).is(module_attr("multiprocessing.pool", "Pool"));
}

// A call's arguments as a serial call is handed them (entries_held), the
// holds of their entries appended to `held`.
py::tuple held_arguments(const py::handle& args, std::vector<EntriesHeld>& held) {
  py::tuple in = py::reinterpret_borrow<py::tuple>(args);
  py::tuple out(in.size());
  for (size_t k = 0; k < in.size(); ++k) {
    held.push_back(entries_held(in[k]));
    out[k] = held.back().values();
  }
  return out;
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

void run_in_pool(const py::object& n_jobs, size_t count, const std::function<py::tuple(size_t)>& call_of,
                 const std::function<void(py::object)>& each) {
  py::object pool = globals("multiprocessing").attr("Pool")(n_jobs);
  py::list workers;
  // The holds of the arguments handed to a pool that may run the calls in
  // this process: kept until the pool is closed and joined, or taken apart
  // after an error, since until then a call may still be running.
  std::vector<EntriesHeld> held;
  try {
    check(compat::pool_check_private_names(pool.ptr()));
    workers = started_workers(pool);
    const bool pickled = sends_pickled_calls(pool);
    py::list pending;
    for (size_t i = 0; i < count; ++i) {
      // Made now, from the caller's matrix as it stands: a pool that runs
      // calls here may have run an earlier one that resized it, and a view
      // taken before then would point into the buffer the resize freed.
      py::tuple c = call_of(i);
      py::object args = c[1];
      if (!pickled) args = held_arguments(args, held);
      pending.append(pool.attr("apply_async")(c[0], args));
    }
    const py::none done;
    for (size_t i = 0; i < pending.size(); ++i) {
      py::object result = result_watching(pending[i], workers);
      pending[i] = done;  // the pending result held the value too
      each(std::move(result));
    }
    pool.attr("close")();
    if (workers_end_cleanly(pool, workers)) {
      pool.attr("join")();
      return;
    }
  } catch (...) {
    // A worker's error is held by the exception object; the pool goes first.
    try {
      take_apart(pool, workers);
    } catch (py::error_already_set&) {
    }
    throw;
  }
  // Every result came, and a worker died after its last task.
  take_apart(pool, workers);
}

}  // namespace ql::feature_forge
