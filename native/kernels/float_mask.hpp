// The one mask of a float column against missing-value markers that are
// plain numbers and nulls: an entry matches when it is NaN (if a null marker
// is among them) or equal to one of a few values of the column's own type.
// The markers are turned into those values once, by the rule of the caller
// (the interpreter's set membership, or NumPy's comparison after its cast);
// then every entry is tested with no branch on its value: NaN read from its
// bits, and one comparison per value. The column is read a fixed block at a
// time, gathered into a buffer of the block's size (any stride, any
// alignment, either byte order), so that the loops over a block have a trip
// count the compiler knows and take many entries at a time.
// Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/interrupt.hpp"

namespace ql::kernels {

namespace plain {
template <class T, std::size_t Bytes>
struct FloatBlock;
}
namespace avx512 {
template <class T, std::size_t Bytes>
struct FloatBlock;
}

// The carrier of a value before it is cast to the column's type: it holds
// every int64, uint64 and double exactly (x87 extended or IEEE quad).
static_assert(std::numeric_limits<long double>::digits >= 64);

class FloatMarks {
 public:
  // At most this many values: a marker list of a few numbers; more are left
  // to the key tables.
  static constexpr std::size_t kMost = 10;

  // For a column of floats of `itemsize` bytes (2, 4, 8, or the 16 of this
  // machine's long double); supported() is false for any other width.
  explicit FloatMarks(std::size_t itemsize);

  bool supported() const { return width_ != 0; }
  std::size_t width() const { return width_; }
  // Every NaN entry matches.
  void match_nan() { nan_ = true; }
  bool matches_nan() const { return nan_; }
  std::size_t count() const { return count_; }

  // Entries equal to v match, when the column's type holds v exactly (an
  // entry can equal nothing else); false when that would make more than
  // kMost values, the marks then unusable.
  bool add_exact(long double v);

  // The interpreter's `entry in {m}` for a number m that the entry equals
  // when their values are equal, an entry handed over as a Python float
  // (half, single, double) or as NumPy's long double, which hashes as the
  // double nearest it: m matches the entries equal to it whose double is
  // it. Which numbers an entry meets by value is the caller's to tell
  // (common/float_markers.hpp).
  bool add_member(long double v);

  // NumPy's `column == a` for a scalar a of dtype int64 (v) or float64 (d):
  // the comparison runs in the type NumPy promotes the column's type to
  // with the least type that holds a's value, a cast to it first.
  bool add_numpy_int(std::int64_t v);
  bool add_numpy_double(double d);
  // Whether NumPy's comparison of one of those values casts a column
  // narrower than float64 to float64 first.
  bool casts_to_double() const { return casts_to_double_; }

  // out[k]: whether entry k matches, for the n entries at data + k * stride
  // (any stride and alignment; their bytes reversed when `swapped`).
  // Returns whether a float32 entry is a signalling NaN (kernels/
  // signalling_nan.hpp), whose cast NumPy reports: found in the same pass,
  // for the caller to leave the column to that cast. False for the other
  // widths.
  bool mask(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* out) const;
  // The same for each of k marks made for one width: outs[j] takes the
  // verdicts of marks[j], the column read once.
  static bool mask_each(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                        std::size_t n, bool swapped, std::uint8_t* const* outs);
  // One pass for all k marks made for one width, each entry read once and
  // nothing of the caller's run (but `poll`): found[j] tells whether an
  // entry matches marks[j], and outs[j] (n bytes) takes its verdicts then;
  // a mark that no entry matches leaves outs[j] unwritten, but for one mark
  // alone (k 1), whose verdicts are written as the column is read, found or
  // not (zeros then): the caller returns its mask either way, and written
  // in the pass it costs no pass of its own. `cum`, when not
  // null, takes the OR of the masks when two or more marks are found, and
  // is left unwritten otherwise. `poll`, when not null, is called between
  // blocks with their work (entries times marks); a signal's handler it
  // runs may change any array, so the column must then be a private copy.
  // Returns what mask_each returns.
  static bool mask_found(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                         std::size_t n, bool swapped, std::uint8_t* const* outs, bool* found, std::uint8_t* cum,
                         StopPoll* poll);
  // Whether every one of them matches (true for none); stops at the first
  // block holding one that does not.
  bool all(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) const;
  // The width in bytes of the vectors mask_each, mask_found and all run in
  // on this processor: 64 with AVX-512's loops, 32 with AVX2's, else 16 (the
  // widest it has that QL_DISABLE_CPU_FEATURES leaves on, read once). Where
  // it is 64, binary16 and long double columns run in AVX2's loops.
  static std::size_t vector_bytes();
  // Whether this processor has the loops of `bytes`-byte vectors: 16 on
  // every x86-64 and aarch64, 32 with AVX2, 64 with AVX-512.
  static bool runs(std::size_t bytes);
  // mask_each, mask_found and all in the loops of `bytes`-byte vectors,
  // one that runs(bytes), whatever the environment says: the loops of
  // another processor, for the tests that hold them to one another.
  static bool mask_each_at(std::size_t bytes, const FloatMarks* marks, std::size_t k, const char* data,
                           std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* const* outs);
  static bool mask_found_at(std::size_t bytes, const FloatMarks* marks, std::size_t k, const char* data,
                            std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* const* outs,
                            bool* found, std::uint8_t* cum, StopPoll* poll);
  bool all_at(std::size_t bytes, const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) const;

 private:
  template <class T, std::size_t Bytes>
  friend struct plain::FloatBlock;
  template <class T, std::size_t Bytes>
  friend struct avx512::FloatBlock;

  std::size_t width_ = 0;
  bool nan_ = false;
  bool casts_to_double_ = false;
  std::size_t count_ = 0;
  // The values in the column's type: binary16 as a mask and a pattern
  // (zero's mask drops the sign bit, so that -0 equals 0), the others as
  // numbers, compared as numbers.
  std::uint16_t half_mask_[kMost] = {};
  std::uint16_t half_bits_[kMost] = {};
  float singles_[kMost] = {};
  double doubles_[kMost] = {};
  long double extendeds_[kMost] = {};
};

}  // namespace ql::kernels
