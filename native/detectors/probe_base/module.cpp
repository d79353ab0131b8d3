// quarn_libs.detectors.probe_base: QuarnDetector, the abstract root of every
// detector.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"

namespace {

// The body registered for the abstract detect. Calling it raises NotImplementedError, so each
// concrete detector has to supply its own detect.
struct QuarnDetector {
  static void detect(py::object) { ql::raise(PyExc_NotImplementedError); }
};

}  // namespace

QL_MODULE(probe_base, m) {
  // abc is stored on the module so that abc.ABC can be named as the class's base below.
  m.attr("abc") = py::module_::import("abc");

  ql::Class(m, "QuarnDetector", "A detector determines if the data has some particular feature, such as if it is sparse or dense")
      .abstract_base()
      .bases({m.attr("abc").attr("ABC")})
      .abstract_method("detect", &QuarnDetector::detect, {ql::returns(py::module_::import("builtins").attr("bool"))},
                       "Do detection.")
      .finish();
}
