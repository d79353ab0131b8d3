// Missing-value markers read as the float kernel's marks (kernels/
// float_mask.hpp). Every mask of a float column against plain numbers and
// nulls is made of marks read here, by float_marks_of, whichever list or
// table the numbers came from.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "kernels/float_mask.hpp"

namespace ql {

// One number among the markers, by the type the caller's object gives it:
// the rules below tell an int from a float of the same value.
struct MarkerNumber {
  enum class Kind : std::uint8_t {
    kInt,       // an int or a bool in int64's range: `i`
    kHighInt,   // an int in [2^63, 2^64): `u`
    kWideInt,   // an int past the 64-bit ranges: `d` the double nearest it
    kFloat,     // a float (of any width): `d`
  };
  Kind kind = Kind::kInt;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  bool exact = true;  // kWideInt: whether `d` is the int itself

  static MarkerNumber of_int(std::int64_t v) { return MarkerNumber{Kind::kInt, v, 0, 0, true}; }
  static MarkerNumber of_high(std::uint64_t v) { return MarkerNumber{Kind::kHighInt, 0, v, 0, true}; }
  static MarkerNumber of_float(double v) { return MarkerNumber{Kind::kFloat, 0, 0, v, true}; }
  static MarkerNumber of_wide(double v, bool exact) { return MarkerNumber{Kind::kWideInt, 0, 0, v, exact}; }
};

// Whose equality an entry meets the numbers by.
enum class MarkerRule {
  // The interpreter's `entry in set(markers)`, the entry as NumPy hands it
  // out: a Python float for a double, NumPy's float16, float32 and long
  // double scalars for the others.
  kSetMembership,
  // NumPy's `column == number` for a number NumPy holds as int64 (`kInt`)
  // or float64 (`kFloat`), cast as its promotion casts it.
  kNumpyEquality,
};

// Adds to `marks` (made for the column's width) `null` (every NaN entry
// matches) and the n numbers, each by `rule`; numbers read a part at a
// time are added by one call a part. False, `marks` then unusable,
// when the numbers make more values than the marks take, or when the
// kernel cannot know the installed NumPy's answer for one of them: the
// caller leaves the column to the interpreter's own comparison then.
bool float_marks_of(MarkerRule rule, bool null, const MarkerNumber* numbers, std::size_t n,
                    kernels::FloatMarks& marks);

// An exact int (not a subclass) as a marker number.
MarkerNumber int_marker(PyObject* as_int);

// Fills `marks` (made for the column's width) from markers that are an exact
// list or tuple of objects that run no code (plain_markers), each matched
// alone by set membership as numpy_compute_missing_indicator matches it: a
// null (None, NaN) matches every NaN entry, a text nothing. False, `marks`
// then unusable, for any other markers, or as float_marks_of.
bool plain_float_marks(pybind11::handle markers, kernels::FloatMarks& marks);

}  // namespace ql
