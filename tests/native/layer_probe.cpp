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
      .method("area", [](py::object self) { return self.attr("side") * self.attr("side"); }, {},
              "Side times side.")
      .static_method("unit", [] { return 1; }, {})
      .class_method("make", [](py::object cls, py::object side) { return cls(py::arg("side") = side); },
                    {"side"})
      .finish();
  ql::def(m, "collect",
          [](py::object first, py::object rest, py::object flag, py::object must, py::object extra) {
            return py::make_tuple(first, rest, flag, must, extra);
          },
          {"first", ql::varargs("rest"), ql::kwonly("flag", py::bool_(false)), ql::kwonly("must"),
           ql::varkw("extra")});
  ql::def(m, "halve", [](double x) { return x / 2; }, {"x"});
}
