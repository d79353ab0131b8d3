// A Python property whose getter and setter are typed C++ functions, declared
// as the class layer declares methods:
//   .attr("headers", ql::property(m, "Base.headers", &Base::get_headers, &Base::set_headers))
// The getter takes (self), the setter (self, value).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "common/pyclass.hpp"

namespace ql {

template <class G, class S>
py::object property(const py::module_& m, const std::string& qualname, G&& getter, S&& setter,
                    const char* doc = nullptr) {
  const std::string module = py::str(m.attr("__name__"));
  Params get_params{"self"};
  Params set_params{"self", "value"};
  Body get_body = detail::typed_body(qualname, std::forward<G>(getter), get_params, 0);
  Body set_body = detail::typed_body(qualname, std::forward<S>(setter), set_params, 0);
  py::object fget = make_function(module, qualname, std::move(get_params), std::move(get_body), doc);
  py::object fset = make_function(module, qualname, std::move(set_params), std::move(set_body), nullptr);
  return py::module_::import("builtins")
      .attr("property")(fget, fset, py::none(), doc ? py::object(py::str(doc)) : py::object(py::none()));
}

}  // namespace ql
