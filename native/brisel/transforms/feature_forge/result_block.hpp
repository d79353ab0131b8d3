// The matrix a transform call returns, filled as its new columns arrive.
//
// The join of safe_computed_columns is defined through NumPy's concatenation
// of every new column, then of X and those: holding every column until the
// end, then copying them, takes twice the result's memory. Here the result is
// made once the first column shows its dtype; each column, as it comes, is
// copied into a small staging area and its block freed (so the next
// candidate's result reuses that memory); a full staging area is written into
// the result a band of rows at a time (each row then takes a few cache lines,
// not one per column); and X's columns are copied in last, as the join would
// read them. Only what the join is sure to give the same answer for is
// written so: a block of the base array class, of one plain element type in
// the machine's byte order, that nobody else can reach (so no later change
// can show in the join), with the result's row count and dtype; X of that
// dtype, or of one NumPy casts to it. From the first block that is not, the
// call goes on the defined way: the columns written so far are handed to the
// join as views of the result.
#pragma once

#include "brisel/transforms/feature_forge/ff_common.hpp"
#include "kernels/column_gather.hpp"

#include <pybind11/numpy.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace ql::feature_forge {

// How the join counts a candidate's block.
enum class BlockForm {
  Matrix,          // a two-dimensional block is its columns; any other fails the join (TA1, TA2)
  ColumnOrMatrix,  // a one-dimensional block is one column, reshaped first (TB1, TGen)
};

// Whether a result from the worker pool can be made a block while the pool
// still works without changing what the call does: a plain array of the base
// class that the block making (a view, NaN and infinities zeroed in place)
// cannot fail on. Any other waits until the pool is done, as every result did.
bool treatable_in_pool(const py::object& result);

// One candidate's block as it arrived: written into the call's result
// already (its column count and dtype remembered for naming), or `kept`, to
// be named and joined as it is.
struct Arrived {
  py::object kept;
  Py_ssize_t width = 0;
  py::object dtype;
};

class ResultBlock {
 public:
  // The result of self's call on X returning return_new_cols_only, with
  // `candidates` blocks to come. Reads nothing until the first block.
  ResultBlock(const py::object& self, const py::object& X, const py::object& return_new_cols_only,
              size_t candidates);

  // A candidate's block the moment it is computed, its NaN and infinities
  // zeroed already: written into the result and released when the join is
  // sure to take it as it is, else kept.
  Arrived arrive(py::object block, BlockForm form);
  // The same for a block not cleaned yet: one that is written is cleaned
  // first, column by column as a kept one is when it is named.
  Arrived arrive_uncleaned(py::object block, BlockForm form);

  // A new column that follows the written ones, given to the join as it is.
  void keep(const py::object& column) { kept_.append(column); }

  // What safe_computed_columns gives for the new columns and X.
  py::object finish();

 private:
  enum class State {
    Open,     // no block written yet
    Writing,  // the result exists; blocks are written into it
    Listing,  // every later block goes to the join as it is
  };

  // Writes `block` into the result and releases it when the join is sure to
  // take it as it is: `clean` is then called on it first (it cannot fail on
  // such a block, writeable when cleaned_in_place).
  template <class Clean>
  Arrived write(py::object block, BlockForm form, bool cleaned_in_place, Clean&& clean) {
    std::optional<Py_ssize_t> width = accepted(block, form, cleaned_in_place);
    if (!width) return {std::move(block), 0, py::object()};
    clean(block);
    Arrived out{py::object(), *width, block.attr("dtype")};
    take(block, *width);
    return out;
  }

  std::optional<Py_ssize_t> accepted(const py::object& block, BlockForm form, bool writeable);
  bool plan(const py::array& first, Py_ssize_t width);
  void take(py::object& block, Py_ssize_t width);
  void flush();
  void write_columns(const kernels::GatherSource* sources, size_t n, Py_ssize_t at);
  bool x_unchanged() const;
  void copy_x();
  py::object joined(const py::list& columns) const;

  py::object self_, X_, only_new_;
  size_t candidates_;
  State state_ = State::Open;
  bool only_new_true_ = false;
  py::array result_;  // made when planned_ > 0 (a default array is an empty one)
  py::object dtype_;    // the result's
  py::object x_dtype_;  // X's when the result was made
  Py_ssize_t rows_ = 0, x_width_ = 0, planned_ = 0, written_ = 0;
  bool promoted_ = false;  // X's dtype differs from the result's
  size_t itemsize_ = 0, column_bytes_ = 0;
  // Columns copied here, one after another, as their blocks arrive (so that
  // the blocks' memory is free again for the next candidate), and written
  // into the result a band of rows at a time once it is full.
  py::object staging_;  // an array (columns, rows), made at the first column
  size_t staging_columns_ = 0, staged_ = 0;
  py::list kept_;
};

}  // namespace ql::feature_forge
