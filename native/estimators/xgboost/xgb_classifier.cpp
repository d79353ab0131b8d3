// XGBClassifier: XGBoost only ever sees the codes 0 .. k-1 of the sorted
// distinct labels; the encoder turns its answers back into labels.
#include "estimators/xgboost/xgb_classifier.hpp"

#include "common/argcheck.hpp"
#include "common/pyinterop.hpp"

namespace ql::xgboost_wrapper {

namespace {

// Kept for the life of the process, as the class itself is.
py::object* the_class = nullptr;

py::object base_of(const py::object& self) {
  return py::module_::import("builtins").attr("super")(*the_class, self);
}

// XGBoost takes an X that is a text or a path object (its own isinstance
// test) for the name of a data file, and its reader brings the whole process
// down on a name it cannot parse. No such X goes on to it, and no bytes
// either: they are a text as well.
void refuse_file_name(py::handle X, const char* what) {
  py::tuple file_names = py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyUnicode_Type)),
                                        py::handle(reinterpret_cast<PyObject*>(&PyBytes_Type)),
                                        py::module_::import("os").attr("PathLike"));
  if (py::isinstance(X, file_names))
    raise(PyExc_TypeError, std::string(what) + " must be an array or a frame of values, not " + type_name(X));
}

// The base's method `name`, called with X when X is no file name.
py::object base_with_values(const py::object& self, const char* name, const py::object& X, const py::tuple& args,
                            const py::dict& kwargs) {
  refuse_file_name(X, "X");
  return base_of(self).attr(name)(X, *args, **kwargs);
}

// The evaluation sets as (X, codes) pairs, in a new list: the booster compares
// them with what it learned, which is codes.
py::list encoded_eval_set(const py::object& eval_set, const py::object& encoder) {
  py::list encoded;
  for (py::handle pair : eval_set) {
    std::vector<py::object> parts = unpack(pair, 2);
    refuse_file_name(parts[0], "the X of an evaluation set");
    encoded.append(py::make_tuple(parts[0], encoder.attr("transform")(parts[1])));
  }
  return encoded;
}

}  // namespace

void XGBClassifier::set_class(py::object cls) { the_class = new py::object(std::move(cls)); }

void XGBClassifier::init(py::object self, py::dict kwargs) {
  self.attr("_le_transformer") = globals("LabelEncoder")();
  base_of(self).attr("__init__")(**kwargs);
}

py::object XGBClassifier::fit(py::object self, py::object X, py::object y, py::dict fit_params) {
  refuse_file_name(X, "X");
  py::object encoder = self.attr("_le_transformer");
  encoder.attr("fit")(y);
  py::object codes = encoder.attr("transform")(y);
  if (fit_params.contains("eval_set") && !py::object(fit_params["eval_set"]).is_none())
    fit_params["eval_set"] = encoded_eval_set(fit_params["eval_set"], encoder);
  base_of(self).attr("fit")(X, codes, **fit_params);
  return self;
}

py::object XGBClassifier::predict(py::object self, py::object X, py::dict predict_params) {
  refuse_file_name(X, "X");
  py::object encoded_result = base_of(self).attr("predict")(X, **predict_params);
  return self.attr("_le_transformer").attr("inverse_transform")(encoded_result);
}

py::object XGBClassifier::predict_proba(py::object self, py::object X, py::tuple args, py::dict kwargs) {
  return base_with_values(self, "predict_proba", X, args, kwargs);
}

py::object XGBClassifier::apply(py::object self, py::object X, py::tuple args, py::dict kwargs) {
  return base_with_values(self, "apply", X, args, kwargs);
}

}  // namespace ql::xgboost_wrapper
