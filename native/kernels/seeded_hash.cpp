#include "kernels/seeded_hash.hpp"

#include <chrono>
#include <random>

namespace ql::kernels {

namespace {

HashSeed draw_seed() {
  HashSeed s{};
  // The system's entropy; the clock and an address are folded in as well, so
  // that a random device that turns out to be deterministic still differs
  // between processes.
  std::random_device device;
  const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&s));
  std::uint64_t extra = clock ^ (place << 17) ^ 0x9E3779B97F4A7C15ULL;
  for (std::uint64_t& word : s.k) {
    word = (std::uint64_t{device()} << 32) ^ device();
    extra = fold_multiply(extra ^ 0x243F6A8885A308D3ULL, 0x13198A2E03707345ULL);
    word ^= extra;
  }
  // An odd multiplier never collapses a product to zero.
  s.k[1] |= 1;
  return s;
}

}  // namespace

const HashSeed& hash_seed() {
  static const HashSeed seed = draw_seed();
  return seed;
}

}  // namespace ql::kernels
