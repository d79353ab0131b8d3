#include "transformers/date_time/clock_parts/stages.hpp"

#include <string>

#include "common/pyclass.hpp"

namespace ql::clock_parts {

namespace {

// The stage's function of one column: a new function object per stage, as a
// lambda made in the constructor would be. No module path leads to it, so a
// pickled one is made again as the function of a new stage of its class.
py::object stage_function(py::handle cls, const std::string& class_name, dates::DateStage stage) {
  const std::string qualname = class_name + ".__init__.<locals>.<lambda>";
  const Params params{"x"};
  auto fn = [stage](py::object x) { return dates::date_stage_result(dates::read_date_column(x, py::none()), stage); };
  return make_function("quarn_libs.transformers.date_time.clock_parts", qualname, params,
                       detail::typed_body(qualname, fn, params, 0), nullptr,
                       {py::reinterpret_borrow<py::object>(cls), py::make_tuple(py::list()), "func"});
}

}  // namespace

void register_stage(py::module_& m, dates::DateStage stage) {
  const std::string name = dates::stage_class_name(stage);
  // The class is made after its constructor; the constructor finds it here.
  auto cls = std::make_shared<py::handle>();
  auto init = [cls, name, stage](py::object self, py::tuple args, py::dict kwargs) {
    py::list call_args;
    call_args.append(stage_function(*cls, name, stage));
    for (py::handle a : args) call_args.append(a);
    py::object base_init = py::module_::import("builtins").attr("super")(*cls, self).attr("__init__");
    base_init(*py::tuple(call_args), **py::dict(kwargs));
  };
  py::object made = Class(m, name.c_str())
                        .bases({m.attr("LeanFieldStage")})
                        .init(init, {varargs("args"), varkw("kwargs")})
                        .finish();
  *cls = made.release();  // the module keeps the class alive; this reference is never dropped
}

}  // namespace ql::clock_parts
