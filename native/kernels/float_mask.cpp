#include "kernels/float_mask.hpp"

#include <algorithm>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kernels/column_view.hpp"
#include "kernels/float_rules.hpp"
#include "kernels/signalling_nan.hpp"

namespace ql::kernels {

namespace {

// Entries a block: the loops over a block run this many times, a count the
// compiler knows, so that it takes them many at a time without a loop for
// the rest.
constexpr std::size_t kBlock = 256;

// The width of the vectors the block loops are written in: SSE2's or
// NEON's, which every x86-64 and aarch64 has; where the processor has AVX2
// (asked at run time), twice that.
constexpr std::size_t kVectorBytes = 16;
constexpr std::size_t kWideVectorBytes = 32;

// The bytes of a long double's upper eight that hold its value: the x87
// extended double's sign and exponent (its last two bytes of ten); the rest
// is padding, which may hold anything. Elsewhere (a quadruple precision
// long double) all of them.
constexpr std::uint64_t kExtendedHighBytes = LDBL_MANT_DIG == 64 ? 0xffffu : ~std::uint64_t{0};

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

// One block: gathered into buf (kBlock entries of the storage type T), then
// tested into acc.
template <class T, std::size_t Bytes>
struct FloatBlock {
  QL_BLOCK_LOOP static void gather(const char* data, std::ptrdiff_t stride, std::size_t len, bool swapped, T* buf) {
    if (stride == static_cast<std::ptrdiff_t>(sizeof(T))) {
      std::memcpy(buf, data, len * sizeof(T));
      if (swapped)
        for (std::size_t k = 0; k < len; ++k) buf[k] = load<T>(buf + k, true);
    } else if (swapped) {
      for (std::size_t k = 0; k < len; ++k) buf[k] = load<T>(data + static_cast<std::ptrdiff_t>(k) * stride, true);
    } else {
      for (std::size_t k = 0; k < len; ++k) std::memcpy(buf + k, data + static_cast<std::ptrdiff_t>(k) * stride, sizeof(T));
    }
    // The rest of a short block repeats its first entry, which shares its
    // verdict: the tests run over whole blocks.
    for (std::size_t k = len; k < kBlock; ++k) buf[k] = buf[0];
  }

  // A verdict a lane as wide as an entry: all ones or zero, as a vector
  // comparison gives it.
  using Lane = std::conditional_t<sizeof(T) == 2, std::int16_t,
                                  std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>>;
  using Lanes [[gnu::vector_size(Bytes)]] = Lane;

  // The verdicts of the kBlock entries stored one after another at `src`
  // (any alignment). With Watch (float32 entries), `seen` also gathers what
  // tells a signalling NaN among them (gather_signalling_single), from the
  // registers the entries are tested in.
  template <bool Watch = false>
  QL_BLOCK_LOOP static void test(const char* src, const FloatMarks& m, Lane* acc, Lanes* seen = nullptr) {
    if constexpr (std::is_same_v<T, long double>) {
      const Lane nan = m.nan_ ? -1 : 0;
      const auto entry = [src](std::size_t k) {
        long double v;
        std::memcpy(&v, src + k * sizeof(T), sizeof v);
        return v;
      };
      const auto verdict = [&](long double v) {
        Lane hit = nan & -static_cast<Lane>(v != v);
        for (std::size_t j = 0; j < m.count_; ++j) hit |= -static_cast<Lane>(v == m.extendeds_[j]);
        return hit;
      };
      // The x87 unit's comparisons are slow, and most columns repeat a value
      // (zeros, NaN) at length: an entry whose value bytes are the block's
      // first entry's shares its verdict. Where few differ, only those are
      // compared; otherwise every entry is, with no branch on the data.
      std::uint64_t first_low, first_high;
      std::memcpy(&first_low, src, 8);
      std::memcpy(&first_high, src + 8, 8);
      const auto differs = [&](std::size_t k) {
        std::uint64_t low, high;
        std::memcpy(&low, src + k * sizeof(T), 8);
        std::memcpy(&high, src + k * sizeof(T) + 8, 8);
        return ((low ^ first_low) | ((high ^ first_high) & kExtendedHighBytes)) != 0;
      };
      std::size_t others = 0;
      for (std::size_t k = 0; k < kBlock; ++k) others += differs(k) ? 1 : 0;
      if (others < kBlock / 16) {
        const Lane first = verdict(entry(0));
        for (std::size_t k = 0; k < kBlock; ++k) acc[k] = first;
        if (others > 0)
          for (std::size_t k = 1; k < kBlock; ++k)
            if (differs(k)) acc[k] = verdict(entry(k));
        return;
      }
      T x[kBlock];
      std::memcpy(x, src, sizeof x);
      for (std::size_t k = 0; k < kBlock; ++k) acc[k] = nan & -static_cast<Lane>(x[k] != x[k]);
      for (std::size_t j = 0; j < m.count_; ++j) {
        const long double value = m.extendeds_[j];
        for (std::size_t k = 0; k < kBlock; ++k) acc[k] |= -static_cast<Lane>(x[k] == value);
      }
    } else {
      switch (m.count_) {
        case 0: return test_vectors<0, Watch>(src, m, acc, seen);
        case 1: return test_vectors<1, Watch>(src, m, acc, seen);
        case 2: return test_vectors<2, Watch>(src, m, acc, seen);
        case 3: return test_vectors<3, Watch>(src, m, acc, seen);
        case 4: return test_vectors<4, Watch>(src, m, acc, seen);
        default: return test_vectors<FloatMarks::kMost, Watch>(src, m, acc, seen);
      }
    }
  }

  // The compiler's vectors of 16 bytes (SSE2 on any x86-64, NEON on
  // aarch64): its loop vectorizer leaves a comparison of doubles into lanes
  // alone, so the lanes are spelled out. Each vector of entries meets every
  // value in turn in registers, K values (m.count_ of them when K is
  // kMost).
  template <std::size_t K, bool Watch>
  QL_BLOCK_LOOP static void test_vectors(const char* src, const FloatMarks& m, Lane* acc, Lanes* seen) {
    using V [[gnu::vector_size(Bytes)]] = T;
    using M = Lanes;
    constexpr std::size_t kLanes = Bytes / sizeof(T);
    const std::size_t count = K == FloatMarks::kMost ? m.count_ : K;
    const M nan = m.nan_ ? ~M{} : M{};
    V values[FloatMarks::kMost] = {}, masks[FloatMarks::kMost] = {};
    for (std::size_t j = 0; j < count; ++j) {
      if constexpr (std::is_same_v<T, std::uint16_t>) {
        values[j] = V{} + m.half_bits_[j];
        masks[j] = V{} + m.half_mask_[j];
      } else {
        values[j] = V{} + values_of(m)[j];
      }
    }
    M signalling{};
    for (std::size_t k = 0; k < kBlock; k += kLanes) {
      V x;
      std::memcpy(&x, src + k * sizeof(T), sizeof x);
      if constexpr (Watch) {
        using Bits [[gnu::vector_size(Bytes)]] = std::uint32_t;
        const Bits bits = reinterpret_cast<Bits>(x);
        const M nan_lanes = x != x;
        gather_signalling_single(bits, nan_lanes, signalling);
      }
      M verdict;
      if constexpr (std::is_same_v<T, std::uint16_t>) {
        nan_from_bits<std::uint16_t>(x, verdict);
        verdict &= nan;
        for (std::size_t j = 0; j < count; ++j) verdict |= reinterpret_cast<M>((x & masks[j]) == values[j]);
      } else {
        verdict = nan & (x != x);
        for (std::size_t j = 0; j < count; ++j) verdict |= x == values[j];
      }
      std::memcpy(acc + k, &verdict, sizeof verdict);
    }
    if constexpr (Watch) *seen |= signalling;
  }

  QL_BLOCK_LOOP static const T* values_of(const FloatMarks& m) {
    if constexpr (std::is_same_v<T, float>) return m.singles_;
    if constexpr (std::is_same_v<T, double>) return m.doubles_;
    if constexpr (std::is_same_v<T, long double>) return m.extendeds_;
    return nullptr;
  }

  // each(acc, start, len) for every block, acc the verdicts of marks[j]
  // for j < k, one after another; stops when it returns false. Returns
  // whether a float32 entry it read is a signalling NaN (false for the
  // other widths).
  template <class Each>
  QL_BLOCK_LOOP static bool run(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride, std::size_t n,
                  bool swapped, Each each) {
    alignas(64) T buf[kBlock];
    alignas(64) Lane acc[kBlock];
    // Taken while the first marks' test has the entries in registers. (No
    // lambda here: one is compiled for the build's own vectors, not for
    // those of the entry that inlines this loop.)
    Lanes seen{};
    constexpr bool kWatch = std::is_same_v<T, float>;
    // Side by side in native order, a whole block is read where it lies.
    const bool in_place = stride == static_cast<std::ptrdiff_t>(sizeof(T)) && !swapped;
    for (std::size_t start = 0; start < n; start += kBlock) {
      const std::size_t len = std::min(kBlock, n - start);
      const char* from = data + static_cast<std::ptrdiff_t>(start) * stride;
      const bool direct = in_place && len == kBlock;
      if (!direct) gather(from, stride, len, swapped, buf);
      const char* src = direct ? from : reinterpret_cast<const char*>(buf);
      for (std::size_t j = 0; j < k; ++j) {
        if (kWatch && j == 0) {
          test<kWatch>(src, marks[j], acc, &seen);
        } else {
          test(src, marks[j], acc);
        }
        if (!each(j, acc, start, len)) return any_lane(seen);
      }
    }
    return any_lane(seen);
  }

  QL_BLOCK_LOOP static bool any_lane(const Lanes& lanes) {
    if constexpr (std::is_same_v<T, float>) return signalling_among(lanes, Bytes / sizeof(Lane));
    return false;
  }
};

// The verdicts of marks[j] into outs[j] (Mask), or whether every entry
// matches marks[0] (All), with vectors of Bytes bytes.
struct Mask {
  std::uint8_t* const* outs;
  template <class Lane>
  QL_BLOCK_LOOP bool operator()(std::size_t j, const Lane* acc, std::size_t start, std::size_t len) const {
    std::uint8_t* to = outs[j] + start;
    if (len == kBlock) {
      for (std::size_t e = 0; e < kBlock; ++e) to[e] = static_cast<std::uint8_t>(acc[e] & 1);
    } else {
      for (std::size_t e = 0; e < len; ++e) to[e] = static_cast<std::uint8_t>(acc[e] & 1);
    }
    return true;
  }
};

struct All {
  bool* every;
  template <class Lane>
  QL_BLOCK_LOOP bool operator()(std::size_t, const Lane* acc, std::size_t, std::size_t) const {
    Lane block = -1;
    for (std::size_t e = 0; e < kBlock; ++e) block &= acc[e];
    *every = block != 0;
    return *every;
  }
};

template <std::size_t Bytes, class Each>
QL_BLOCK_LOOP bool run_blocks(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                              std::size_t n, bool swapped, Each each) {
  switch (marks[0].width()) {
    case 2: return FloatBlock<std::uint16_t, Bytes>::run(marks, k, data, stride, n, swapped, each);
    case 4: return FloatBlock<float, Bytes>::run(marks, k, data, stride, n, swapped, each);
    case 8: return FloatBlock<double, Bytes>::run(marks, k, data, stride, n, swapped, each);
    case 16:
      if constexpr (sizeof(long double) == 16)
        return FloatBlock<long double, Bytes>::run(marks, k, data, stride, n, swapped, each);
      return false;
    default: return false;
  }
}

namespace {

// The block loops below are entered here. Each entry starts at a 64-byte
// boundary, so that where its loops fall against the processor's fetch
// lines is the same in every module that links the kernel, whatever code
// precedes it there: their speed then depends on no other code.
#define QL_BLOCK_ENTRY gnu::aligned(64)

[[QL_BLOCK_ENTRY]] bool mask_blocks(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                                    std::size_t n, bool swapped, std::uint8_t* const* outs) {
  return run_blocks<kVectorBytes>(marks, k, data, stride, n, swapped, Mask{outs});
}

[[QL_BLOCK_ENTRY]] bool all_blocks(const FloatMarks& marks, const char* data, std::ptrdiff_t stride, std::size_t n,
                                   bool swapped) {
  bool every = true;
  run_blocks<kVectorBytes>(&marks, 1, data, stride, n, swapped, All{&every});
  return every;
}

#if defined(__x86_64__)
[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool mask_blocks_avx2(const FloatMarks* marks, std::size_t k,
                                                              const char* data, std::ptrdiff_t stride, std::size_t n,
                                                              bool swapped, std::uint8_t* const* outs) {
  return run_blocks<kWideVectorBytes>(marks, k, data, stride, n, swapped, Mask{outs});
}

[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool all_blocks_avx2(const FloatMarks& marks, const char* data,
                                                             std::ptrdiff_t stride, std::size_t n, bool swapped) {
  bool every = true;
  run_blocks<kWideVectorBytes>(&marks, 1, data, stride, n, swapped, All{&every});
  return every;
}

// Whether the environment names `feature` among the processor features the
// loops must not use: QL_DISABLE_CPU_FEATURES, names separated by commas or
// spaces, any case, as NumPy's NPY_DISABLE_CPU_FEATURES names those of its
// own loops. A machine without AVX2 can then be stood in for on one with it.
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

bool wide_loops_wanted() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && !disabled_by_environment("AVX2");
}

// Decided once, when the module that holds this kernel loads.
const bool avx2_loops = wide_loops_wanted();

bool has_avx2() { return avx2_loops; }
#endif

}  // namespace

bool FloatMarks::mask_each(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                           std::size_t n, bool swapped, std::uint8_t* const* outs) {
  if (k == 0) return false;
#if defined(__x86_64__)
  if (has_avx2()) return mask_blocks_avx2(marks, k, data, stride, n, swapped, outs);
#endif
  return mask_blocks(marks, k, data, stride, n, swapped, outs);
}

bool FloatMarks::mask_each_16(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                              std::size_t n, bool swapped, std::uint8_t* const* outs) {
  return k > 0 && mask_blocks(marks, k, data, stride, n, swapped, outs);
}

std::size_t FloatMarks::vector_bytes() {
#if defined(__x86_64__)
  if (has_avx2()) return kWideVectorBytes;
#endif
  return kVectorBytes;
}

bool FloatMarks::all_16(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) const {
  return all_blocks(*this, data, stride, n, swapped);
}

bool FloatMarks::mask(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped, std::uint8_t* out) const {
  return mask_each(this, 1, data, stride, n, swapped, &out);
}

bool FloatMarks::all(const char* data, std::ptrdiff_t stride, std::size_t n, bool swapped) const {
#if defined(__x86_64__)
  if (has_avx2()) return all_blocks_avx2(*this, data, stride, n, swapped);
#endif
  return all_blocks(*this, data, stride, n, swapped);
}

}  // namespace ql::kernels
