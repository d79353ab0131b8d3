// Numbers as NumPy's scalar arithmetic and the interpreter compare them: an
// integer exactly (int64), a float, or an integer beside a float, through
// doubles. Plain C++; the interop layers read the objects into it.
#pragma once

#include <cstdint>

namespace ql::kernels {

// Every integer of magnitude up to this converts to a double exactly; past it
// an int/float comparison through doubles may differ from the exact one.
constexpr std::int64_t kExactIntLimit = std::int64_t{1} << 53;

// An exact integer (bools and unsigned ints up to 32 bits among them) or a
// double.
struct Num {
  bool is_int = true;
  std::int64_t i = 0;
  double d = 0.0;

  static Num of_int(std::int64_t v) { Num n; n.is_int = true; n.i = v; return n; }
  static Num of_double(double v) { Num n; n.is_int = false; n.d = v; return n; }
  double as_double() const { return is_int ? static_cast<double>(i) : d; }
  bool is_nan() const { return !is_int && d != d; }
};

// a == b: two integers exactly, otherwise through doubles (exact when an
// integer lies within kExactIntLimit).
inline bool same_number(const Num& a, const Num& b) {
  if (a.is_int && b.is_int) return a.i == b.i;
  return a.as_double() == b.as_double();
}

}  // namespace ql::kernels
