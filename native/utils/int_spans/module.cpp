// quarn_libs.utils.int_spans: evenly spaced integer candidates for an integer
// hyper-parameter.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "utils/int_spans/int_spans.hpp"

// Registers uniform_integers alone, with all three arguments required; hyper_space imports it by
// name to build IntegerParameter candidate lists.
QL_MODULE(int_spans, m) {
  using namespace ql::int_spans;

  ql::def(m, "uniform_integers", uniform_integers, {"rmin", "rmax", "size"},
          "Returns roughly evenly spaced integers from rmin to rmax, both included, about size of them:\n"
          "fewer when the range holds fewer integers than size, a few fewer or more when the rounded\n"
          "step comes out slightly too large or too small.");
}
