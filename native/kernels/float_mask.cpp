#include "kernels/float_mask.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kernels/column_view.hpp"
#include "kernels/float_rules.hpp"
#include "kernels/signalling_nan.hpp"
#include "kernels/spread_bits.hpp"

namespace ql::kernels {

namespace {

// Entries a block: the loops over a block run this many times, a count the
// compiler knows, so that it takes them many at a time without a loop for
// the rest.
constexpr std::size_t kBlock = 256;

// The width of the vectors the block loops are written in: SSE2's or
// NEON's, which every x86-64 and aarch64 has; where the processor has AVX2
// (asked at run time), twice that, and four times with AVX-512.
constexpr std::size_t kVectorBytes = 16;
constexpr std::size_t kWideVectorBytes = 32;
constexpr std::size_t kWidestVectorBytes = 64;

// Whether the long double is the x87 extended double, whose bits the loops
// read (kernels/float_rules.hpp); elsewhere (a quadruple precision long
// double) its own comparisons decide.
constexpr bool kExtendedBits = LDBL_MANT_DIG == 64 && sizeof(long double) == 16;

// The block loops are inlined into each entry below, so that each is
// compiled for the vectors its entry is built for.
#define QL_BLOCK_LOOP [[gnu::always_inline]] inline

}  // namespace

FloatMarks::FloatMarks(std::size_t itemsize) {
  if (itemsize == 2 || itemsize == 4 || itemsize == 8 || (itemsize == 16 && sizeof(long double) == 16))
    width_ = itemsize;
}

bool FloatMarks::add_exact(long double v) {
  if (v != v) return true;  // NaN equals nothing
  if (width_ == 0) return false;
  if (!exact_in_float(v, width_)) return true;
  // binary16 by its bits: zero's mask drops the sign bit.
  const std::uint16_t mask = width_ == 2 && v == 0 ? 0x7fff : 0xffff;
  const std::uint16_t bits = width_ == 2 && v != 0 ? nearest_half(static_cast<double>(v)) : 0;
  const float single = width_ == 4 ? static_cast<float>(v) : 0;
  const double dbl = width_ == 8 ? static_cast<double>(v) : 0;
  for (std::size_t k = 0; k < count_; ++k) {
    const bool same = width_ == 2 ? half_mask_[k] == mask && half_bits_[k] == bits
                      : width_ == 4 ? singles_[k] == single
                      : width_ == 8 ? doubles_[k] == dbl
                                    : extendeds_[k] == v;
    if (same) return true;
  }
  if (count_ == kMost) return false;
  half_mask_[count_] = mask;
  half_bits_[count_] = bits;
  singles_[count_] = single;
  doubles_[count_] = dbl;
  extendeds_[count_] = v;
  ++count_;
  return true;
}

bool FloatMarks::add_member(long double v) {
  // An entry met as a double equals only the numbers a double holds; a
  // long double's hash is that of its double, so it finds only those too.
  if (!exact_in_float(v, 8)) return true;
  return add_exact(v);
}

bool FloatMarks::add_numpy_int(std::int64_t v) {
  // The bits of the least integer type that holds v.
  const int bits = v >= 0 ? (v < 256 ? 8 : v < 65536 ? 16 : v < (std::int64_t{1} << 32) ? 32 : 64)
                          : (v >= -128 ? 8 : v >= -32768 ? 16 : v >= -(std::int64_t{1} << 31) ? 32 : 64);
  // The comparison's type: binary16 with an 8-bit integer, single with a
  // 16-bit one, double past that (the column's own when wider); the first
  // two hold v exactly.
  const bool in_double = (width_ == 2 && bits > 16) || (width_ == 4 && bits > 16) || width_ == 8;
  casts_to_double_ = casts_to_double_ || (in_double && width_ < 8);
  return add_exact(in_double ? static_cast<long double>(static_cast<double>(v)) : static_cast<long double>(v));
}

bool FloatMarks::add_numpy_double(double d) {
  if (d != d) return true;
  // The least float type that holds d's value, as NumPy finds it: binary16
  // for an infinity and a magnitude below 65000, single below 3.4e38.
  const bool half = !std::isfinite(d) || (d > -65000.0 && d < 65000.0);
  const bool single = half || (d > -3.4e38 && d < 3.4e38);
  if (width_ == 2 && half) return add_exact(half_value(nearest_half(d)));
  if ((width_ == 2 || width_ == 4) && single) return add_exact(static_cast<float>(d));
  casts_to_double_ = casts_to_double_ || width_ < 8;
  return add_exact(d);
}

// The block loops and the passes over them (kernels/float_block.inc), read
// twice: for the 16-byte and AVX2 entries, and for AVX-512's inside a region
// compiled for it. The loops are inlined into each entry, so that each is
// compiled for that entry's vectors; but a 64-byte vector type's operations
// in a function compiled for less are lowered lane by lane before its
// inlining (each comparison of values one entry at a time), so AVX-512's
// loops must be defined where its instructions are on. Functions of the
// headers they call keep their own, every processor's instructions.
namespace plain {
#include "kernels/float_block.inc"
}  // namespace plain

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
namespace avx512 {
#include "kernels/float_block.inc"
}  // namespace avx512
#pragma GCC pop_options
#endif

namespace {

// The block loops below are entered here. Each entry starts at a 64-byte
// boundary, so that where its loops fall against the processor's fetch
// lines is the same in every module that links the kernel, whatever code
// precedes it there: their speed then depends on no other code.
#define QL_BLOCK_ENTRY gnu::aligned(64)

[[QL_BLOCK_ENTRY]] bool mask_blocks(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                                    std::size_t n, bool swapped, std::uint8_t* const* outs) {
  plain::Mask each{outs};
  return plain::run_blocks<kVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[QL_BLOCK_ENTRY]] bool found_blocks(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                                     std::size_t n, bool swapped, std::uint8_t* const* outs, bool* found, std::uint8_t* cum, StopPoll* poll) {
  plain::Found each{outs, found, cum, poll, k, 0, 0, 0, false, false, {}};
  return plain::run_blocks<kVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[QL_BLOCK_ENTRY]] bool all_blocks(const FloatMarks& marks, const char* data, std::ptrdiff_t stride, std::size_t n,
                                   bool swapped) {
  bool every = true;
  plain::All each{&every};
  plain::run_blocks<kVectorBytes>(&marks, 1, data, stride, n, swapped, each);
  return every;
}

#if defined(__x86_64__)
[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool mask_blocks_avx2(const FloatMarks* marks, std::size_t k,
                                                              const char* data, std::ptrdiff_t stride, std::size_t n,
                                                              bool swapped, std::uint8_t* const* outs) {
  plain::Mask each{outs};
  return plain::run_blocks<kWideVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool found_blocks_avx2(const FloatMarks* marks, std::size_t k,
                                                               const char* data, std::ptrdiff_t stride, std::size_t n,
                                                               bool swapped, std::uint8_t* const* outs, bool* found,
                                                               std::uint8_t* cum, StopPoll* poll) {
  plain::Found each{outs, found, cum, poll, k, 0, 0, 0, false, false, {}};
  return plain::run_blocks<kWideVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool all_blocks_avx2(const FloatMarks& marks, const char* data,
                                                             std::ptrdiff_t stride, std::size_t n, bool swapped) {
  bool every = true;
  plain::All each{&every};
  plain::run_blocks<kWideVectorBytes>(&marks, 1, data, stride, n, swapped, each);
  return every;
}

#define QL_AVX512 gnu::target("avx512f,avx512bw,avx512dq,avx512vl")
[[QL_AVX512, QL_BLOCK_ENTRY]] bool mask_blocks_avx512(const FloatMarks* marks, std::size_t k, const char* data,
                                                      std::ptrdiff_t stride, std::size_t n, bool swapped,
                                                      std::uint8_t* const* outs) {
  avx512::Mask each{outs};
  return avx512::run_blocks<kWidestVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[QL_AVX512, QL_BLOCK_ENTRY]] bool found_blocks_avx512(const FloatMarks* marks, std::size_t k, const char* data,
                                                       std::ptrdiff_t stride, std::size_t n, bool swapped,
                                                       std::uint8_t* const* outs, bool* found, std::uint8_t* cum, StopPoll* poll) {
  avx512::Found each{outs, found, cum, poll, k, 0, 0, 0, false, false, {}};
  return avx512::run_blocks<kWidestVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[QL_AVX512, QL_BLOCK_ENTRY]] bool all_blocks_avx512(const FloatMarks& marks, const char* data,
                                                     std::ptrdiff_t stride, std::size_t n, bool swapped) {
  bool every = true;
  avx512::All each{&every};
  avx512::run_blocks<kWidestVectorBytes>(&marks, 1, data, stride, n, swapped, each);
  return every;
}

// Whether the environment names `feature` among the processor features the
// loops must not use: QL_DISABLE_CPU_FEATURES, names separated by commas or
// spaces, any case, as NumPy's NPY_DISABLE_CPU_FEATURES names those of its
// own loops. A machine with narrower vectors can then be stood in for on one
// with wider ones.
bool disabled_by_environment(const char* feature) {
  const char* names = std::getenv("QL_DISABLE_CPU_FEATURES");
  if (names == nullptr) return false;
  const std::size_t length = std::strlen(feature);
  for (const char* p = names; *p != '\0';) {
    while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* end = p;
    while (*end != '\0' && *end != ',' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    bool same = static_cast<std::size_t>(end - p) == length;
    for (std::size_t k = 0; same && k < length; ++k)
      same = std::toupper(static_cast<unsigned char>(p[k])) == std::toupper(static_cast<unsigned char>(feature[k]));
    if (same) return true;
    p = end;
  }
  return false;
}

// What the processor has, asked once, when the module that holds this
// kernel loads: AVX2, and AVX-512's foundation with its byte and word,
// double and quad word and 128/256-bit lanes, which its loops use.
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kCpuAvx2 = cpu_has_avx2();
const bool kCpuAvx512 = kCpuAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");

// The width the loops run in: the widest the processor has and the
// environment leaves on (AVX2 off turns off both wide widths).
std::size_t picked_bytes() {
  if (!kCpuAvx2 || disabled_by_environment("AVX2")) return kVectorBytes;
  if (!kCpuAvx512 || disabled_by_environment("AVX512F")) return kWideVectorBytes;
  return kWidestVectorBytes;
}
#else
std::size_t picked_bytes() { return kVectorBytes; }
#endif

const std::size_t kPickedBytes = picked_bytes();

}  // namespace

bool FloatMarks::runs(std::size_t bytes) {
#if defined(__x86_64__)
  if (bytes == kWideVectorBytes) return kCpuAvx2;
  if (bytes == kWidestVectorBytes) return kCpuAvx512;
#endif
  return bytes == kVectorBytes;
}

std::size_t FloatMarks::vector_bytes() { return kPickedBytes; }

bool FloatMarks::mask_each(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                           std::size_t n, bool swapped, std::uint8_t* const* outs) {
  return mask_each_at(kPickedBytes, marks, k, data, stride, n, swapped, outs);
}

namespace {

// The loops a column of floats of `itemsize` bytes runs in when the widest
// are `bytes`: AVX-512's for float32 and float64; binary16 and the long
// double keep AVX2's, which their 64-byte loops did not beat (binary16
// against NaN 1.2x, the x87 extended double's bit loops 1.3-6x).
std::size_t loops_for(std::size_t bytes, std::size_t itemsize) {
  return bytes == kWidestVectorBytes && itemsize != 4 && itemsize != 8 ? kWideVectorBytes : bytes;
}

}  // namespace

bool FloatMarks::mask_each_at(std::size_t bytes, const FloatMarks* marks, std::size_t k, const char* data,
                              std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* const* outs) {
  if (k == 0) return false;
  bytes = loops_for(bytes, marks[0].width());
#if defined(__x86_64__)
  if (bytes == kWidestVectorBytes) return mask_blocks_avx512(marks, k, data, stride, n, swapped, outs);
  if (bytes == kWideVectorBytes) return mask_blocks_avx2(marks, k, data, stride, n, swapped, outs);
#endif
  return mask_blocks(marks, k, data, stride, n, swapped, outs);
}

bool FloatMarks::mask_found(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                            std::size_t n, bool swapped, std::uint8_t* const* outs, bool* found, std::uint8_t* cum,
                            StopPoll* poll) {
  return mask_found_at(kPickedBytes, marks, k, data, stride, n, swapped, outs, found, cum, poll);
}

bool FloatMarks::mask_found_at(std::size_t bytes, const FloatMarks* marks, std::size_t k, const char* data,
                               std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* const* outs,
                               bool* found, std::uint8_t* cum, StopPoll* poll) {
  if (k == 0) return false;
  std::fill(found, found + k, false);
  bytes = loops_for(bytes, marks[0].width());
#if defined(__x86_64__)
  if (bytes == kWidestVectorBytes)
    return found_blocks_avx512(marks, k, data, stride, n, swapped, outs, found, cum, poll);
  if (bytes == kWideVectorBytes) return found_blocks_avx2(marks, k, data, stride, n, swapped, outs, found, cum, poll);
#endif
  return found_blocks(marks, k, data, stride, n, swapped, outs, found, cum, poll);
}

bool FloatMarks::mask(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* out) const {
  return mask_each(this, 1, data, stride, n, swapped, &out);
}

bool FloatMarks::all(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) const {
  return all_at(kPickedBytes, data, stride, n, swapped);
}

bool FloatMarks::all_at(std::size_t bytes, const char* data, std::ptrdiff_t stride, std::size_t n,
                        bool swapped) const {
  bytes = loops_for(bytes, width_);
#if defined(__x86_64__)
  if (bytes == kWidestVectorBytes) return all_blocks_avx512(*this, data, stride, n, swapped);
  if (bytes == kWideVectorBytes) return all_blocks_avx2(*this, data, stride, n, swapped);
#endif
  return all_blocks(*this, data, stride, n, swapped);
}

}  // namespace ql::kernels
