// A test-only extension module that exercises the parts of the class layer no
// library module uses yet (abstract classes, keyword-only and variadic
// parameters, class attributes). Built into the build tree, never installed.
#include "common/pyclass.hpp"

PYBIND11_MODULE(_layer_probe, m) {
  py::object base = ql::Class(m, "Shape", "An abstract shape.")
                        .abstract_base()
                        .init_storing({{"name", py::str("shape")}})
                        .abstract_method("area", {})
                        .attr("sides", py::int_(0))
                        .finish();
  ql::Class(m, "Square")
      .bases({base})
      .init_storing({{"name", py::str("square")}, {"side", py::float_(1.0)}})
      .method("area", {}, [](const ql::Args& a) { return a[0].attr("side") * a[0].attr("side"); },
              "Side times side.")
      .static_method("unit", {}, [](const ql::Args&) { return 1; })
      .class_method("make", {"side"}, [](const ql::Args& a) { return a[0](py::arg("side") = a[1]); })
      .finish();
  ql::def(m, "collect", {"first", ql::varargs("rest"), ql::kwonly("flag", py::bool_(false)),
                         ql::kwonly("must"), ql::varkw("extra")},
          [](const ql::Args& a) { return py::make_tuple(a[0], a[1], a[2], a[3], a[4]); });
}
