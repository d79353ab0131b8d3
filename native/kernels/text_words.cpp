/*
 * Tests code points against the interpreter's whitespace set.
 */
#include "kernels/text_words.hpp"

namespace ql::kernels {

bool is_text_space(std::uint32_t c) {
  // In ASCII, these are tab through carriage return and the separators 0x1C through space.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace ql::kernels
