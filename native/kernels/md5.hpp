// MD5 message digest (RFC 1321). Plain C++, no Python.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ql::kernels {

// The 16-byte digest of `size` bytes at `data`.
std::array<std::uint8_t, 16> md5(const void* data, std::size_t size);

}  // namespace ql::kernels
