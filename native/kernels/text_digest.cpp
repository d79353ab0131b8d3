#include "kernels/text_digest.hpp"

namespace ql::kernels {

// FNV-1a over the bytes, then a final avalanche (the splitmix64 finaliser) so
// that texts differing in one character spread over all 64 bits.
std::int64_t text_digest64(const char* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return static_cast<std::int64_t>(h);
}

}  // namespace ql::kernels
