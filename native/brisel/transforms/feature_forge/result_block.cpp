#include "brisel/transforms/feature_forge/result_block.hpp"
#include "brisel/transforms/feature_forge/generated_columns.hpp"
#include "kernels/column_gather.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ql::feature_forge {

namespace {

// The staging area holds the columns waiting to be written into the result:
// about a thirty-second of it, enough for each band of rows to be written in
// a few cache lines, little beside the result.
constexpr size_t kMinStagingBytes = size_t{1} << 18;
constexpr size_t kMaxStagingBytes = size_t{1} << 26;

bool is_ndarray(const py::handle& obj) { return py::type::handle_of(obj).is(globals("np").attr("ndarray")); }

// Booleans, integers, floating and complex numbers: what the native join
// copies, in the machine's byte order.
bool plain_kind(const py::dtype& dt) {
  const char kind = dt.kind();
  return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f' || kind == 'c';
}

// An element type the result can be made of, the join's own rule; a dtype
// that carries metadata keeps the defined route.
bool plain_dtype(const py::dtype& dt) {
  return plain_kind(dt) && !is_byte_swapped(dt) && dt.attr("metadata").is_none();
}

bool same_dtype(const py::handle& a, const py::handle& b) { return a.is(b) || truth(rich_compare(a, b, Py_EQ)); }

// Whether no one but the caller, who holds the one reference to `block`, can
// reach its elements: it owns them, or it is the only view of an array that
// does.
bool held_only_by_caller(const py::array& block) {
  // `block` itself is one more reference to the caller's array.
  if (Py_REFCNT(block.ptr()) != 2) return false;
  py::object base = block.base();  // null for no base
  if (block.owndata()) return !base;
  if (!base || !is_ndarray(base)) return false;
  // The view holds one reference to its base, `base` the other.
  return Py_REFCNT(base.ptr()) == 2 && py::reinterpret_borrow<py::array>(base).owndata();
}

// Whether the interpreter's truth of `value` is plain to read beforehand, with
// nothing of the caller's run: a boolean, None or an integer of the base class.
bool plain_switch(const py::handle& value) {
  return value.is_none() || PyBool_Check(value.ptr()) || PyLong_CheckExact(value.ptr());
}

// Whether NumPy's concatenation of X and a C-ordered (rows x width) block of
// new columns is laid out in Fortran order: NumPy takes Fortran order when
// every input of more than one row and more than one column has its first
// axis varying fastest, and C order otherwise (also when no input has).
bool join_in_fortran_order(const py::array& X, Py_ssize_t rows, Py_ssize_t width) {
  const bool x_decides = X.shape(0) != 1 && X.shape(1) != 1;
  const bool block_decides = rows != 1 && width != 1;
  if (block_decides || !x_decides) return false;
  return std::llabs(X.strides(1)) > std::llabs(X.strides(0));
}

kernels::GatherSource gather_source(const py::array& a) {
  const bool matrix = a.ndim() == 2;
  return {static_cast<const char*>(a.data()), static_cast<std::int64_t>(a.strides(0)),
          matrix ? static_cast<std::int64_t>(a.strides(1)) : 0,
          matrix ? static_cast<std::size_t>(a.shape(1)) : 1};
}

// Whether the transform's safe_computed_columns is the base class's own, so
// that the native join gives what it would; a subclass's own join is used as is.
bool joins_as_base_class(const py::object& self) {
  py::object own = py::dict(globals("BriselTransformer").attr("__dict__"))["safe_computed_columns"];
  py::object bound = py::type::handle_of(self).attr("safe_computed_columns");
  return py::getattr(bound, "__func__", py::none()).is(py::getattr(own, "__func__", py::none()));
}

// The columns of `blocks` side by side, joined natively when they are all
// two-dimensional base-class arrays of one plain element type in the
// machine's byte order with one row count (the result is then exactly
// NumPy's concatenation, which would hand back an array subclass or turn
// swapped bytes into native ones); false otherwise.
bool joined_natively(const std::vector<py::object>& blocks, py::object& out) {
  if (blocks.empty()) return false;
  std::vector<py::array> arrays;
  for (const py::object& b : blocks) {
    if (!is_ndarray(b)) return false;
    py::array a = py::reinterpret_borrow<py::array>(b);
    if (a.ndim() != 2) return false;
    arrays.push_back(a);
  }
  py::dtype dt = arrays[0].dtype();
  if (!plain_kind(dt) || is_byte_swapped(dt)) return false;
  const py::ssize_t rows = arrays[0].shape(0);
  py::ssize_t width = 0;
  std::vector<kernels::GatherSource> sources;
  for (const py::array& a : arrays) {
    if (a.shape(0) != rows || !truth(rich_compare(a.dtype(), dt, Py_EQ))) return false;
    sources.push_back(gather_source(a));
    width += a.shape(1);
  }
  py::array result(dt, std::vector<py::ssize_t>{rows, width});
  kernels::gather_columns(sources.data(), sources.size(), static_cast<std::size_t>(rows),
                          static_cast<std::size_t>(dt.itemsize()), static_cast<char*>(result.mutable_data()),
                          static_cast<std::int64_t>(result.strides(0)));
  out = result;
  return true;
}

}  // namespace

bool treatable_in_pool(const py::object& result) {
  if (!is_ndarray(result)) return false;
  py::array a = py::reinterpret_borrow<py::array>(result);
  return plain_kind(a.dtype()) && a.writeable() && !is_byte_swapped(a.dtype());
}

ResultBlock::ResultBlock(const py::object& self, const py::object& X, const py::object& return_new_cols_only,
                         size_t candidates)
    : self_(self), X_(X), only_new_(return_new_cols_only), candidates_(candidates) {}

Arrived ResultBlock::arrive(py::object block, BlockForm form) {
  return write(std::move(block), form, false, [](const py::object&) {});
}

Arrived ResultBlock::arrive_uncleaned(py::object block, BlockForm form) {
  return write(std::move(block), form, true, [](const py::object& b) {
    py::object clean = globals("FrameTools").attr("replace_nan_and_inf");
    const Py_ssize_t n = output_count(b);
    if (n == 1) {
      clean(b);
      return;
    }
    for (Py_ssize_t k = 0; k < n; ++k) clean(block_column(b, k));
  });
}

std::optional<Py_ssize_t> ResultBlock::accepted(const py::object& block, BlockForm form, bool writeable) {
  if (state_ == State::Listing) return std::nullopt;
  const State before = state_;
  state_ = State::Listing;  // unless the block is taken below
  if (!is_ndarray(block)) return std::nullopt;
  py::array a = py::reinterpret_borrow<py::array>(block);
  const bool matrix = a.ndim() == 2;
  if (!matrix && !(a.ndim() == 1 && form == BlockForm::ColumnOrMatrix)) return std::nullopt;
  if (!held_only_by_caller(a) || (writeable && !a.writeable()) || !plain_dtype(a.dtype())) return std::nullopt;
  const Py_ssize_t width = matrix ? a.shape(1) : 1;
  if (width == 0) {
    state_ = before;  // a block without columns adds nothing to the join
    return width;
  }
  if (before == State::Open) {
    if (!plan(a, width)) return std::nullopt;
  } else if (a.shape(0) != rows_ || !same_dtype(a.dtype(), dtype_) || width > planned_ - written_) {
    return std::nullopt;
  }
  state_ = State::Writing;
  return width;
}

bool ResultBlock::plan(const py::array& first, Py_ssize_t width) {
  py::dtype dt = first.dtype();
  if (!plain_switch(only_new_)) return false;
  try {
    if (!joins_as_base_class(self_)) return false;
  } catch (py::error_already_set&) {
    return false;  // the join says so itself at the end
  }
  only_new_true_ = truth(only_new_);
  rows_ = first.shape(0);
  dtype_ = dt;
  if (!only_new_true_) {
    if (!is_ndarray(X_)) return false;
    py::array x = py::reinterpret_borrow<py::array>(X_);
    if (x.ndim() != 2 || x.shape(0) != rows_ || !plain_dtype(x.dtype())) return false;
    x_dtype_ = x.dtype();
    x_width_ = x.shape(1);
    if (!same_dtype(x_dtype_, dt)) {
      // X is cast to the new columns' dtype when that is NumPy's common type
      // of the two; a wider one would cast the new columns too.
      py::object common = globals("np").attr("result_type")(x_dtype_, dt);
      if (!same_dtype(common, dt)) return false;
      promoted_ = true;
    } else {
      dtype_ = x_dtype_;  // the join takes the first block's dtype, X's
    }
  }
  const auto count = static_cast<Py_ssize_t>(candidates_);
  if (count == 0 || width > (std::numeric_limits<Py_ssize_t>::max() - x_width_) / count) return false;
  const Py_ssize_t planned = count * width;
  try {
    result_ = py::array(py::reinterpret_borrow<py::dtype>(dtype_), std::vector<py::ssize_t>{rows_, x_width_ + planned});
  } catch (py::error_already_set& e) {
    // The defined join needs no less memory; it reports the shortage itself.
    if (!e.matches(PyExc_MemoryError)) throw;
    return false;
  }
  planned_ = planned;
  itemsize_ = static_cast<size_t>(result_.itemsize());
  column_bytes_ = static_cast<size_t>(rows_) * itemsize_;
  const size_t staging_bytes =
      std::clamp(static_cast<size_t>(result_.nbytes()) / 32, kMinStagingBytes, kMaxStagingBytes);
  staging_columns_ = std::min(column_bytes_ == 0 ? static_cast<size_t>(planned) : staging_bytes / column_bytes_,
                              static_cast<size_t>(planned));
  return true;
}

void ResultBlock::take(py::object& block, Py_ssize_t width) {
  py::array a = py::reinterpret_steal<py::array>(block.release());
  if (width == 0) return;
  const auto w = static_cast<size_t>(width);
  if (w > staging_columns_) {
    // Wider than the staging area: straight into the result.
    flush();
    const kernels::GatherSource source = gather_source(a);
    write_columns(&source, 1, written_);
  } else {
    if (staged_ + w > staging_columns_) flush();
    if (!staging_) {
      // An array, so that NumPy's allocator (and whoever traces it) sees it.
      staging_ = py::array(py::reinterpret_borrow<py::dtype>(dtype_),
                           std::vector<py::ssize_t>{static_cast<py::ssize_t>(staging_columns_), rows_});
    }
    char* staging = static_cast<char*>(py::reinterpret_borrow<py::array>(staging_).mutable_data());
    // Column by column, each contiguous: the block's memory goes back to the
    // allocator now, for the next candidate's result.
    const kernels::GatherSource source = gather_source(a);
    for (size_t c = 0; c < w; ++c) {
      const kernels::GatherSource one{source.data + static_cast<std::int64_t>(c) * source.col_stride,
                                      source.row_stride, 0, 1};
      kernels::gather_columns(&one, 1, static_cast<size_t>(rows_), itemsize_,
                              staging + (staged_ + c) * column_bytes_, static_cast<std::int64_t>(itemsize_));
    }
    staged_ += w;
  }
  written_ += width;
}

void ResultBlock::flush() {
  if (staged_ == 0) return;
  const auto* staging = static_cast<const char*>(py::reinterpret_borrow<py::array>(staging_).data());
  const kernels::GatherSource source{staging, static_cast<std::int64_t>(itemsize_),
                                     static_cast<std::int64_t>(column_bytes_), staged_};
  write_columns(&source, 1, written_ - static_cast<Py_ssize_t>(staged_));
  staged_ = 0;
}

void ResultBlock::write_columns(const kernels::GatherSource* sources, size_t n, Py_ssize_t at) {
  char* out = static_cast<char*>(result_.mutable_data()) + static_cast<size_t>(x_width_ + at) * itemsize_;
  kernels::gather_columns(sources, n, static_cast<size_t>(rows_), itemsize_, out,
                          static_cast<std::int64_t>(result_.strides(0)));
}

bool ResultBlock::x_unchanged() const {
  if (only_new_true_) return true;
  if (!is_ndarray(X_)) return false;
  py::array x = py::reinterpret_borrow<py::array>(X_);
  if (x.ndim() != 2 || x.shape(0) != rows_ || x.shape(1) != x_width_) return false;
  if (!same_dtype(x.dtype(), x_dtype_) || !plain_dtype(x.dtype())) return false;
  // The native join is C-ordered always; NumPy's may not be.
  return !promoted_ || !join_in_fortran_order(x, rows_, planned_);
}

void ResultBlock::copy_x() {
  if (x_width_ == 0) return;
  py::array x = py::reinterpret_borrow<py::array>(X_);
  if (promoted_) {
    // NumPy's own cast, as its concatenation makes it.
    result_[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::slice(0, x_width_, 1))] = x;
    return;
  }
  const kernels::GatherSource source = gather_source(x);
  kernels::gather_columns(&source, 1, static_cast<size_t>(rows_), static_cast<size_t>(result_.itemsize()),
                          static_cast<char*>(result_.mutable_data()), static_cast<std::int64_t>(result_.strides(0)));
}

py::object ResultBlock::finish() {
  if (planned_ > 0) {
    flush();
    if (state_ == State::Writing && written_ == planned_ && joins_as_base_class(self_) && x_unchanged()) {
      copy_x();
      return result_;
    }
  }
  // The defined join, the columns written so far given as views of the result.
  py::list columns;
  for (Py_ssize_t j = 0; j < written_; ++j)
    columns.append(py::object(result_[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                                     py::slice(x_width_ + j, x_width_ + j + 1, 1))]));
  for (py::handle c : kept_) columns.append(c);
  return joined(columns);
}

py::object ResultBlock::joined(const py::list& columns) const {
  if (!columns.empty() && joins_as_base_class(self_)) {
    // The join of safe_computed_columns in one native pass where it can be
    // promised equal: one copy instead of two concatenations.
    std::vector<py::object> blocks;
    if (!truth(only_new_)) blocks.push_back(X_);
    for (py::handle c : columns) blocks.push_back(py::reinterpret_borrow<py::object>(c));
    py::object out;
    if (joined_natively(blocks, out)) return out;
  }
  return self_.attr("safe_computed_columns")(columns, X_, only_new_);
}

}  // namespace ql::feature_forge
