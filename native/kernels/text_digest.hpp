// A 64-bit digest of a byte string that is the same in every process and on
// every run (unlike the interpreter's salted hash of a text), so features
// computed at fit time and at predict time agree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::kernels {

std::int64_t text_digest64(const char* data, std::size_t size);

}  // namespace ql::kernels
