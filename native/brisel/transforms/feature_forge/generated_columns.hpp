// A candidate's result as the block of columns it adds (for the function
// transforms TA1 and TA2), and the worker pool that computes candidates in
// other processes.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"

#include <functional>

namespace ql::feature_forge {

// A function result as a two-dimensional block: a data frame or series gives
// its values; a one-dimensional array gets a trailing axis of length 1.
py::object as_column_block(const py::object& result);

// How a function result becomes a block.
enum class BlockShape {
  Columns,        // as_column_block: a result with columns keeps them (TA1)
  TrailingAxis,   // every result gets a trailing axis of length 1 (TA2), so a
                  // result of more than one value per row fails the join
};

// A data frame's or series' values, or the result itself, with a trailing
// axis of length 1 added: result[..., None].
py::object with_trailing_axis(const py::object& result);

// A function result as a block with NaN and infinities zeroed.
py::object cleaned_block(const py::object& result, BlockShape shape);

// fun(*columns) as a cleaned block: the unit of work of TA1 and TA2.
py::object exec_columns(const py::object& fun, const py::tuple& columns, BlockShape shape);

// Column k of a two-dimensional block with a trailing axis: block[:, k:k+1].
py::object block_column(const py::object& block, Py_ssize_t k);

// Number of outputs of a normalised result: 1 when one-dimensional, else shape[1].
Py_ssize_t output_count(const py::object& block);

// Runs callable(*args) for each of `count` calls, (callable, args) =
// call_of(i), in a pool of n_jobs worker processes made for this call, and
// hands each result to each(result) in call order, as it comes; the pool
// keeps no reference to a result handed on. call_of(i) is asked for call i
// just as that call is handed over, never before, so its columns are the
// caller's matrix as it stands then. A worker receives only its callable and
// arguments. The standard process pool pickles them, so each worker works on
// its own copy and the arguments may be columns of the caller's matrix as
// they are (no copy of them is made here); a pool that may run the calls in
// this process (a thread pool, a stand-in) gets each argument as entries_held
// gives it, a column of objects copied at once, a frame as it is with its
// entries held until every result has come. A worker's error propagates as it is; a
// worker that dies (os._exit, a crash, the out-of-memory killer) ends the
// call with BrokenProcessPool naming its pid and exit code. The pool is
// closed and joined before returning; after an error (its own or one of
// each()), or when a worker died after the last result, its workers are
// killed and what a dead one held is released before it is terminated and
// joined, so that the teardown never waits on a dead process.
void run_in_pool(const py::object& n_jobs, size_t count, const std::function<py::tuple(size_t)>& call_of,
                 const std::function<void(py::object)>& each);

}  // namespace ql::feature_forge
