#include "kernels/seeded_hash.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <unordered_map>

namespace ql::kernels {

namespace {

std::uint64_t entropy_word(std::random_device* device) {
  if (!device) return 0;
  try {
    return (std::uint64_t{(*device)()} << 32) ^ (*device)();
  } catch (...) {
    return 0;
  }
}

HashSeed draw_seed() noexcept {
  HashSeed s{};
  // The system's entropy; the clock and an address are folded in as well, so
  // that a random device that turns out to be deterministic, or that cannot
  // be opened, still leaves the seed different between processes.
  std::optional<std::random_device> device;
  try {
    device.emplace();
  } catch (...) {
  }
  const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&s));
  std::uint64_t extra = clock ^ (place << 17) ^ 0x9E3779B97F4A7C15ULL;
  for (std::uint64_t& word : s.k) {
    word = entropy_word(device ? &*device : nullptr);
    extra = fold_multiply(extra ^ 0x243F6A8885A308D3ULL, 0x13198A2E03707345ULL);
    word ^= extra;
  }
  return seed_from(s.k[0], s.k[1], s.k[2], s.k[3]);
}

#if defined(__GLIBCXX__)
// libstdc++ keeps each key's hash in its node unless the hash is fast and its
// call cannot throw: with SeededHasher, nodes keyed by numbers or pointers
// must be laid out as with the standard hash.
struct Opaque;
template <class K>
constexpr bool same_nodes =
    std::__cache_default<K, SeededHasher>::value == std::__cache_default<K, std::hash<K>>::value;
static_assert(same_nodes<std::int64_t> && same_nodes<std::uint64_t> && same_nodes<double> &&
                  same_nodes<const void*> && same_nodes<Opaque*>,
              "SeededHasher makes the standard containers store a hash in every node");
#endif

}  // namespace

const HashSeed& hash_seed() noexcept {
  static const HashSeed seed = draw_seed();
  return seed;
}

}  // namespace ql::kernels
