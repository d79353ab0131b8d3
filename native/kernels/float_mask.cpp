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
// (asked at run time), twice that.
constexpr std::size_t kVectorBytes = 16;
constexpr std::size_t kWideVectorBytes = 32;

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

// One block: gathered into buf (kBlock entries of the storage type T), then
// tested into its verdicts.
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
  using Word = std::make_unsigned_t<Lane>;
  // Words as wide as a lane, in vectors (of types of this template's, for
  // the compiler to make its vectors when the template is instantiated).
  using Words [[gnu::vector_size(Bytes)]] = Word;
  static constexpr std::size_t kLanes = Bytes / sizeof(Lane);

  // A block's verdicts, their bytes (0 or 1) where a mask is written, and
  // whether every one or any one is set (asked only by the passes that
  // need it, after the test). Lanes are kept as the comparisons give them
  // and narrowed when written, which the compiler does by packing them, a
  // few instructions a vector; but AVX2 has no packing of eight-byte lanes,
  // which narrowed took as long again as the test: those are gathered into
  // bits as they come and spread from a table (kernels/spread_bits.hpp).
  // (In 16-byte vectors, two lanes a vector, the bits take longer than the
  // packing.)
  static constexpr bool kAsBits = sizeof(Lane) == 8 && kLanes >= 4;

  struct LaneVerdicts {
    alignas(64) Lane lanes[kBlock];
    QL_BLOCK_LOOP void write(std::uint8_t* to, std::size_t len) const {
      if (len == kBlock) {
        for (std::size_t e = 0; e < kBlock; ++e) to[e] = static_cast<std::uint8_t>(lanes[e] & 1);
      } else {
        for (std::size_t e = 0; e < len; ++e) to[e] = static_cast<std::uint8_t>(lanes[e] & 1);
      }
    }
    // (The entries past a short block repeat its first: every lane counts.)
    QL_BLOCK_LOOP bool every() const {
      Lane block = -1;
      for (std::size_t e = 0; e < kBlock; ++e) block &= lanes[e];
      return block != 0;
    }
    QL_BLOCK_LOOP bool any() const {
      Lane block = 0;
      for (std::size_t e = 0; e < kBlock; ++e) block |= lanes[e];
      return block != 0;
    }
  };

  // Entry e as bit e % 64 of words[e / 64].
  struct BitVerdicts {
    std::uint64_t words[kBlock / 64];
    QL_BLOCK_LOOP void write(std::uint8_t* to, std::size_t len) const { spread_bits<kBlock>(words, len, to); }
    QL_BLOCK_LOOP bool every() const {
      std::uint64_t block = ~std::uint64_t{0};
      for (std::uint64_t word : words) block &= word;
      return block == ~std::uint64_t{0};
    }
    QL_BLOCK_LOOP bool any() const {
      std::uint64_t block = 0;
      for (std::uint64_t word : words) block |= word;
      return block != 0;
    }
  };

  using Verdicts = std::conditional_t<kAsBits, BitVerdicts, LaneVerdicts>;

  // Entries a chunk: the verdicts of 64 entries make a word; lanes are
  // stored as they come, the block one chunk.
  static constexpr std::size_t kChunk = kAsBits ? 64 : kBlock;

  // The verdict vectors of a block into `out`, a chunk at a time (the loops
  // over a chunk run a count the compiler knows, so that it folds what
  // depends on the place in the chunk). As bits, a chunk is gathered in one
  // vector of words: lane l of the verdicts of the chunk's entries
  // i .. i + kLanes is ANDed with bit i + l, and the chunk's lanes are then
  // ORed into one word.
  struct Writer {
    Verdicts& out;
    Words chunk{};

    // Lane l of the weights: bit l (shifted by i for the entries i ..).
    static constexpr std::array<Word, kLanes> kWeights = [] {
      std::array<Word, kLanes> w{};
      for (std::size_t lane = 0; lane < kLanes; ++lane) w[lane] = static_cast<Word>(Word{1} << lane);
      return w;
    }();

    // The verdicts of the block's entries c + i .. c + i + kLanes, c the
    // chunk's first entry and i a multiple of kLanes.
    QL_BLOCK_LOOP void put(std::size_t c, std::size_t i, const Lanes& verdict) {
      if constexpr (!kAsBits) {
        std::memcpy(out.lanes + c + i, &verdict, sizeof verdict);
      } else {
        Words weights;
        std::memcpy(&weights, kWeights.data(), sizeof weights);
        chunk |= reinterpret_cast<Words>(verdict) & (weights << static_cast<Word>(i));
      }
    }

    // Once the chunk from entry c on is put.
    QL_BLOCK_LOOP void end_chunk(std::size_t c) {
      if constexpr (kAsBits) {
        out.words[c / 64] = lanes_or(chunk);
        chunk = Words{};
      }
    }

    // The OR of the lanes of v: its 16-byte halves ORed onto each other,
    // then the two words of that.
    QL_BLOCK_LOOP static std::uint64_t lanes_or(const Words& v) {
      using Pair [[gnu::vector_size(16)]] = std::uint64_t;
      Pair pair;
      std::memcpy(&pair, &v, sizeof pair);
      for (std::size_t half = 1; half < Bytes / 16; ++half) {
        Pair next;
        std::memcpy(&next, reinterpret_cast<const char*>(&v) + 16 * half, sizeof next);
        pair |= next;
      }
      return pair[0] | pair[1];
    }
  };

  // The verdicts of the kBlock entries stored one after another at `src`
  // (any alignment), into `out`. With Watch (float32 entries), `seen` also
  // gathers what tells a signalling NaN among them
  // (gather_signalling_single), from the registers the entries are tested
  // in.
  template <bool Watch = false>
  QL_BLOCK_LOOP static void test(const char* src, const FloatMarks& m, Verdicts& out, Lanes* seen = nullptr) {
    if constexpr (std::is_same_v<T, long double>) {
      // (The x87 extended double is split once a block: run. This is the
      // long double of the machines without x87, whose loops are the
      // 16-byte ones: its verdicts are lanes.)
      static_assert(!kAsBits);
      const Lane nan = m.nan_ ? -1 : 0;
      T x[kBlock];
      std::memcpy(x, src, sizeof x);
      for (std::size_t k = 0; k < kBlock; ++k) out.lanes[k] = nan & -static_cast<Lane>(x[k] != x[k]);
      for (std::size_t j = 0; j < m.count_; ++j) {
        const long double value = m.extendeds_[j];
        for (std::size_t k = 0; k < kBlock; ++k) out.lanes[k] |= -static_cast<Lane>(x[k] == value);
      }
    } else {
      switch (m.count_) {
        case 0: return test_vectors<0, Watch>(src, m, out, seen);
        case 1: return test_vectors<1, Watch>(src, m, out, seen);
        case 2: return test_vectors<2, Watch>(src, m, out, seen);
        case 3: return test_vectors<3, Watch>(src, m, out, seen);
        case 4: return test_vectors<4, Watch>(src, m, out, seen);
        default: return test_vectors<FloatMarks::kMost, Watch>(src, m, out, seen);
      }
    }
  }

  // The compiler's vectors of 16 bytes (SSE2 on any x86-64, NEON on
  // aarch64): its loop vectorizer leaves a comparison of doubles into lanes
  // alone, so the lanes are spelled out. Each vector of entries meets every
  // value in turn in registers, K values (m.count_ of them when K is
  // kMost).
  template <std::size_t K, bool Watch>
  QL_BLOCK_LOOP static void test_vectors(const char* src, const FloatMarks& m, Verdicts& out, Lanes* seen) {
    using V [[gnu::vector_size(Bytes)]] = T;
    using M = Lanes;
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
    Writer put{out};
    for (std::size_t c = 0; c < kBlock; c += kChunk) {
      for (std::size_t i = 0; i < kChunk; i += kLanes) {
        V x;
        std::memcpy(&x, src + (c + i) * sizeof(T), sizeof x);
        if constexpr (Watch) {
          using Singles [[gnu::vector_size(Bytes)]] = std::uint32_t;
          const Singles raw = reinterpret_cast<Singles>(x);
          const M nan_lanes = x != x;
          gather_signalling_single(raw, nan_lanes, signalling);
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
        put.put(c, i, verdict);
      }
      put.end_chunk(c);
    }
    if constexpr (Watch) *seen |= signalling;
  }

  // The x87 extended doubles by their bits (kernels/float_rules.hpp), with
  // no branch on their values: the unit's own comparisons take several
  // cycles an entry. Each entry is 16 bytes, its significand the first
  // eight and its sign and exponent the next two; a vector of entries is
  // read as two and split into the vectors of those words, once a block
  // for all marks: the significands, the sign and exponent words as the
  // comparison reads them, and the NaN test.
  struct Split {
    alignas(64) Word low[kBlock];
    alignas(64) Word word[kBlock];
    alignas(64) Lane nan[kBlock];
  };
  // The significands and the sign and exponent words of the entries at
  // `src` that a vector holds.
  QL_BLOCK_LOOP static void read_extended(const char* src, Words& low, Words& high) {
    static_assert(sizeof(Word) == 8 && sizeof(T) == 16);
    // The lanes of the two vectors read that hold the entries' first words.
    Lanes low_lanes;
    for (std::size_t lane = 0; lane < kLanes; ++lane) low_lanes[lane] = static_cast<Lane>(2 * lane);
    Words first, second;
    std::memcpy(&first, src, sizeof first);
    std::memcpy(&second, src + sizeof first, sizeof second);
    low = __builtin_shuffle(first, second, low_lanes);
    high = __builtin_shuffle(first, second, low_lanes + 1);
  }

  QL_BLOCK_LOOP static void split_extended(const char* src, Split& s) {
    for (std::size_t k = 0; k < kBlock; k += kLanes) {
      Words low, high, word;
      read_extended(src + k * sizeof(T), low, high);
      Lanes nan;
      extended_nan_from_bits(low, high, nan);
      extended_sign_exponent(low, high, word);
      std::memcpy(s.low + k, &low, sizeof low);
      std::memcpy(s.word + k, &word, sizeof word);
      std::memcpy(s.nan + k, &nan, sizeof nan);
    }
  }

  // A mark's values as the words test_split and test_extended compare.
  struct Values {
    std::size_t count = 0;
    Words lows[FloatMarks::kMost] = {}, words[FloatMarks::kMost] = {}, masks[FloatMarks::kMost] = {};

    QL_BLOCK_LOOP explicit Values(const FloatMarks& m) : count(m.count_) {
      for (std::size_t j = 0; j < count; ++j) {
        std::uint64_t bits[2] = {};
        std::memcpy(bits, &m.extendeds_[j], 10);
        const std::uint64_t mask = extended_zero_mask(bits[0], bits[1]);
        lows[j] = Words{} + bits[0];
        words[j] = Words{} + (extended_sign_exponent(bits[0], bits[1]) & mask);
        masks[j] = Words{} + mask;
      }
    }

    // Sets the lanes of `verdict` whose entry equals one of the values.
    QL_BLOCK_LOOP void match(const Words& low, const Words& word, Lanes& verdict) const {
      for (std::size_t j = 0; j < count; ++j)
        verdict |= reinterpret_cast<Lanes>(((word & masks[j]) == words[j]) & (low == lows[j]));
    }
  };

  // The verdicts of one mark straight from the entries, for a pass of one
  // mark (nothing to share).
  QL_BLOCK_LOOP static void test_extended(const char* src, const FloatMarks& m, Verdicts& out) {
    const Lanes nan_wanted = m.nan_ ? ~Lanes{} : Lanes{};
    const Values values(m);
    Writer put{out};
    for (std::size_t c = 0; c < kBlock; c += kChunk) {
      for (std::size_t i = 0; i < kChunk; i += kLanes) {
        Words low, high;
        read_extended(src + (c + i) * sizeof(T), low, high);
        Lanes verdict;
        extended_nan_from_bits(low, high, verdict);
        verdict &= nan_wanted;
        if (values.count > 0) {
          Words word;
          extended_sign_exponent(low, high, word);
          values.match(low, word, verdict);
        }
        put.put(c, i, verdict);
      }
      put.end_chunk(c);
    }
  }

  QL_BLOCK_LOOP static void test_split(const Split& s, const FloatMarks& m, Verdicts& out) {
    const Lanes nan_wanted = m.nan_ ? ~Lanes{} : Lanes{};
    const Values values(m);
    Writer put{out};
    for (std::size_t c = 0; c < kBlock; c += kChunk) {
      for (std::size_t i = 0; i < kChunk; i += kLanes) {
        Words low, word;
        Lanes verdict;
        std::memcpy(&low, s.low + c + i, sizeof low);
        std::memcpy(&word, s.word + c + i, sizeof word);
        std::memcpy(&verdict, s.nan + c + i, sizeof verdict);
        verdict &= nan_wanted;
        values.match(low, word, verdict);
        put.put(c, i, verdict);
      }
      put.end_chunk(c);
    }
  }

  QL_BLOCK_LOOP static const T* values_of(const FloatMarks& m) {
    if constexpr (std::is_same_v<T, float>) return m.singles_;
    if constexpr (std::is_same_v<T, double>) return m.doubles_;
    if constexpr (std::is_same_v<T, long double>) return m.extendeds_;
    return nullptr;
  }

  // each(j, verdicts, start, len) for every block, verdicts those of
  // marks[j] for j < k (Verdicts); stops when it returns false;
  // each.end_block(start, len) once the block is done. Returns whether a
  // float32 entry it read is a signalling NaN (false for the other widths).
  template <class Each>
  QL_BLOCK_LOOP static bool run(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride, std::size_t n,
                  bool swapped, Each& each) {
    alignas(64) T buf[kBlock];
    Verdicts verdicts;
    // Taken while the first marks' test has the entries in registers. (No
    // lambda here: one is compiled for the build's own vectors, not for
    // those of the entry that inlines this loop.)
    Lanes seen{};
    constexpr bool kWatch = std::is_same_v<T, float>;
    constexpr bool kSplit = std::is_same_v<T, long double> && kExtendedBits;
    std::conditional_t<kSplit, Split, char> split;
    // Side by side in native order, a whole block is read where it lies.
    const bool in_place = stride == static_cast<std::ptrdiff_t>(sizeof(T)) && !swapped;
    for (std::size_t start = 0; start < n; start += kBlock) {
      const std::size_t len = std::min(kBlock, n - start);
      const char* from = data + static_cast<std::ptrdiff_t>(start) * stride;
      const bool direct = in_place && len == kBlock;
      if (!direct) gather(from, stride, len, swapped, buf);
      const char* src = direct ? from : reinterpret_cast<const char*>(buf);
      if constexpr (kSplit) {
        if (k > 1) split_extended(src, split);
      }
      for (std::size_t j = 0; j < k; ++j) {
        if constexpr (kSplit) {
          if (k > 1) {
            test_split(split, marks[j], verdicts);
          } else {
            test_extended(src, marks[j], verdicts);
          }
        } else if (kWatch && j == 0) {
          test<kWatch>(src, marks[j], verdicts, &seen);
        } else {
          test(src, marks[j], verdicts);
        }
        if (!each(j, verdicts, start, len)) return any_lane(seen);
      }
      each.end_block(start, len);
    }
    return any_lane(seen);
  }

  QL_BLOCK_LOOP static bool any_lane(const Lanes& lanes) {
    if constexpr (std::is_same_v<T, float>) return signalling_among(lanes, Bytes / sizeof(Lane));
    return false;
  }
};

// The verdicts of marks[j] into outs[j] (Mask), or whether every entry
// matches marks[0] (All).
struct Mask {
  std::uint8_t* const* outs;
  template <class Verdicts>
  QL_BLOCK_LOOP bool operator()(std::size_t j, const Verdicts& verdicts, std::size_t start, std::size_t len) const {
    verdicts.write(outs[j] + start, len);
    return true;
  }
  QL_BLOCK_LOOP void end_block(std::size_t, std::size_t) const {}
};

struct All {
  bool* every;
  template <class Verdicts>
  QL_BLOCK_LOOP bool operator()(std::size_t, const Verdicts& verdicts, std::size_t, std::size_t) const {
    *every = verdicts.every();
    return *every;
  }
  QL_BLOCK_LOOP void end_block(std::size_t, std::size_t) const {}
};

// The verdicts of marks[j] into outs[j] from the first block that holds an
// entry it matches, the rows before that block written as zeros then: a
// mark that no entry matches has nothing written. The OR of the masks
// into `cum` likewise, once two marks are found: the rows before then are
// the one mask found before (or zeros), as no other was found there.
// `poll` is called after each block.
struct Found {
  std::uint8_t* const* outs;
  bool* found;
  std::uint8_t* cum;
  StopPoll* poll;
  std::size_t k;
  std::size_t count = 0;  // marks found
  std::size_t first = 0;  // the mark found first, in the block at row first_at
  std::size_t first_at = 0;
  bool cum_written = false;
  bool block_hit = false;  // `either` holds this block's OR so far
  alignas(64) std::uint8_t either[kBlock];

  template <class Verdicts>
  QL_BLOCK_LOOP bool operator()(std::size_t j, const Verdicts& verdicts, std::size_t start, std::size_t len) {
    // A mark found before has every block written; one not found yet only
    // from the block that holds an entry it matches (whether one does is
    // asked only then).
    if (!found[j]) {
      if (!verdicts.any()) return true;
      found[j] = true;
      std::memset(outs[j], 0, start);
      if (count++ == 0) {
        first = j;
        first_at = start;
      }
    }
    std::uint8_t* to = outs[j] + start;
    verdicts.write(to, len);
    if (cum == nullptr) return true;
    if (!block_hit) {
      std::memcpy(either, to, len);
      block_hit = true;
    } else if (len == kBlock) {
      for (std::size_t e = 0; e < kBlock; ++e) either[e] = static_cast<std::uint8_t>(either[e] | to[e]);
    } else {
      for (std::size_t e = 0; e < len; ++e) either[e] = static_cast<std::uint8_t>(either[e] | to[e]);
    }
    return true;
  }

  QL_BLOCK_LOOP void end_block(std::size_t start, std::size_t len) {
    if (cum != nullptr && count >= 2) {
      if (!cum_written) {
        cum_written = true;
        if (first_at < start) {
          std::memcpy(cum, outs[first], start);
        } else {
          std::memset(cum, 0, start);
        }
      }
      if (block_hit) {
        std::memcpy(cum + start, either, len);
      } else {
        std::memset(cum + start, 0, len);
      }
    }
    block_hit = false;
    if (poll != nullptr) (*poll)(k * len);
  }
};

template <std::size_t Bytes, class Each>
QL_BLOCK_LOOP bool run_blocks(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                              std::size_t n, bool swapped, Each& each) {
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
  Mask each{outs};
  return run_blocks<kVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[QL_BLOCK_ENTRY]] bool found_blocks(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                                     std::size_t n, bool swapped, Found& each) {
  return run_blocks<kVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[QL_BLOCK_ENTRY]] bool all_blocks(const FloatMarks& marks, const char* data, std::ptrdiff_t stride, std::size_t n,
                                   bool swapped) {
  bool every = true;
  All each{&every};
  run_blocks<kVectorBytes>(&marks, 1, data, stride, n, swapped, each);
  return every;
}

#if defined(__x86_64__)
[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool mask_blocks_avx2(const FloatMarks* marks, std::size_t k,
                                                              const char* data, std::ptrdiff_t stride, std::size_t n,
                                                              bool swapped, std::uint8_t* const* outs) {
  Mask each{outs};
  return run_blocks<kWideVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool found_blocks_avx2(const FloatMarks* marks, std::size_t k,
                                                               const char* data, std::ptrdiff_t stride, std::size_t n,
                                                               bool swapped, Found& each) {
  return run_blocks<kWideVectorBytes>(marks, k, data, stride, n, swapped, each);
}

[[gnu::target("avx2"), QL_BLOCK_ENTRY]] bool all_blocks_avx2(const FloatMarks& marks, const char* data,
                                                             std::ptrdiff_t stride, std::size_t n, bool swapped) {
  bool every = true;
  All each{&every};
  run_blocks<kWideVectorBytes>(&marks, 1, data, stride, n, swapped, each);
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

bool FloatMarks::mask_found(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                            std::size_t n, bool swapped, std::uint8_t* const* outs, bool* found, std::uint8_t* cum,
                            StopPoll* poll) {
  if (k == 0) return false;
  std::fill(found, found + k, false);
  Found each{outs, found, cum, poll, k, 0, 0, 0, false, false, {}};
#if defined(__x86_64__)
  if (has_avx2()) return found_blocks_avx2(marks, k, data, stride, n, swapped, each);
#endif
  return found_blocks(marks, k, data, stride, n, swapped, each);
}

bool FloatMarks::mask_found_16(const FloatMarks* marks, std::size_t k, const char* data, std::ptrdiff_t stride,
                               std::size_t n, bool swapped, std::uint8_t* const* outs, bool* found,
                               std::uint8_t* cum, StopPoll* poll) {
  if (k == 0) return false;
  std::fill(found, found + k, false);
  Found each{outs, found, cum, poll, k, 0, 0, 0, false, false, {}};
  return found_blocks(marks, k, data, stride, n, swapped, each);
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
