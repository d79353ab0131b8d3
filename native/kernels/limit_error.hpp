// A limit a kernel keeps on purpose (a key table's count of keys). Any other
// C++ exception that leaves a kernel is a fault of the code and reaches Python
// as SystemError; this one is the library's refusal and reaches Python as
// RuntimeError, in its own words (common/cpp_faults.hpp). Plain C++.
#pragma once

#include <stdexcept>

namespace ql::kernels {

class LimitError : public std::length_error {
 public:
  using std::length_error::length_error;
};

}  // namespace ql::kernels
