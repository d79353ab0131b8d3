/*
 * Attaches declared annotations to a native function, the way a Python def would. annotate unwraps
 * a staticmethod or classmethod through __func__. It rebuilds __signature__ with the new
 * annotations, and only for the parameters it names. It then replaces __annotations__.
 */
#include "common/annotate.hpp"

namespace ql {

void annotate(const py::handle& fn, std::initializer_list<Annotation> annotations) {
  py::object func = py::reinterpret_borrow<py::object>(fn);
  if (py::hasattr(func, "__func__")) func = func.attr("__func__");
  py::dict declared;
  for (const Annotation& a : annotations) declared[py::str(a.first)] = a.second;

  // The function must already carry a __signature__. Parameters not named keep whatever annotation
  // they had, and a name matching no parameter only reaches __annotations__.
  py::object signature = func.attr("__signature__");
  py::list params;
  for (py::handle p : signature.attr("parameters").attr("values")()) {
    py::object name = p.attr("name");
    if (declared.contains(name))
      params.append(p.attr("replace")(py::arg("annotation") = declared[name]));
    else
      params.append(p);
  }
  py::dict changes;
  changes["parameters"] = params;
  if (declared.contains("return")) changes["return_annotation"] = declared["return"];
  func.attr("__signature__") = signature.attr("replace")(**changes);
  // The dict is replaced whole, so earlier annotations that are not declared again vanish here but
  // stay in the signature.
  func.attr("__annotations__") = declared;
}

void annotate_member(const py::handle& cls, const char* name, std::initializer_list<Annotation> annotations) {
  // Read through __dict__ rather than attribute access, so the staticmethod or classmethod object
  // itself arrives and annotate can unwrap it.
  annotate(cls.attr("__dict__")[name], annotations);
}

}  // namespace ql
