// A one- or two-dimensional NumPy buffer described for plain loops, and the
// private copy of its first column that a loop reads when it calls back
// into the interpreter.
#pragma once

#include <cstddef>
#include <vector>

namespace ql::kernels {

// `kind` is the dtype's kind letter ('b' bool, 'i' signed, 'u' unsigned,
// 'f' float, 'M'/'m' datetime64/timedelta64, 'U' fixed-width text...),
// `itemsize` its width in bytes; strides are in bytes and may be negative.
// `swapped`: the entries' bytes lie in the other byte order (a NumPy array
// of non-native byte order); a loop that reads them as numbers either
// reverses each one's bytes (load) or is handed a view without it.
struct StridedView {
  const char* data = nullptr;
  int ndim = 1;
  std::ptrdiff_t shape[2] = {0, 1};
  std::ptrdiff_t strides[2] = {0, 0};
  char kind = 0;
  int itemsize = 0;
  bool swapped = false;

  std::size_t size() const { return static_cast<std::size_t>(shape[0]) * static_cast<std::size_t>(ndim == 2 ? shape[1] : 1); }
};

// A contiguous copy of the first column of a view of plain values (numbers,
// fixed-width texts; never object pointers, which a byte copy does not
// hold), laid out under a one-dimensional view of the same kind and byte
// order (its bytes are copied as they lie). What a
// loop reads once it polls for signals or calls the interpreter (see
// interrupt.hpp): that code may resize or free the buffer the view points
// into.
class OwnedColumn {
 public:
  explicit OwnedColumn(const StridedView& v);
  OwnedColumn(const OwnedColumn&) = delete;
  OwnedColumn& operator=(const OwnedColumn&) = delete;
  const StridedView& view() const { return view_; }

 private:
  std::vector<char> bytes_;
  StridedView view_;
};

}  // namespace ql::kernels
