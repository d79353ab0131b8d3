// quarn_libs.detectors.lean_probe: LeanProbe, a detector whose validity check
// runs the detection and turns a failure into a logged False.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "detectors/lean_probe/lean_probe.hpp"

QL_MODULE(lean_probe, m) {
  using namespace ql::lean_probe;

  m.attr("logging") = py::module_::import("logging");
  ql::import_names(m, "quarn_libs.detectors.probe_base", {"QuarnDetector"});

  ql::Class(m, "LeanProbe")
      .abstract_base()
      .bases({m.attr("QuarnDetector")})
      .method("is_valid", &LeanProbe::is_valid,
              {ql::varargs("args"), ql::varkw("kwargs"), ql::returns(py::module_::import("builtins").attr("bool"))})
      .finish();
}
