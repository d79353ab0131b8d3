// quarn_libs.utils.hyper_space: the vocabulary in which a tunable stage
// describes its hyper-parameters to an optimiser.
#include "common/module_entry.hpp"
#include "common/pyclass.hpp"
#include "common/pyinterop.hpp"
#include "utils/hyper_space/hyper_space.hpp"

// Each class is built by chained calls that end in finish; the subclasses list base, the finished
// Parameter class, so any method they do not bind resolves to Parameter's.
QL_MODULE(hyper_space, m) {
  using namespace ql::hyper_space;
  // The shared default for every argument that defaults to None.
  py::object None = py::none();

  // Imported into the module's namespace, where the integer and float value-list methods look them
  // up by name at call time.
  ql::import_names(m, "quarn_libs.utils.int_spans", {"uniform_integers"});
  ql::import_names(m, "scipy.stats", {"uniform"});

  // A pair in braces gives an argument with a default; a bare name, such as value in add, has
  // none.
  py::object base = ql::Class(m, "Parameter")
      .init(&Parameter::init, {{"name", None}})
      .method("get_range", &Parameter::get_range, {})
      .method("__repr__", &Parameter::repr, {})
      .method("keep_sorted", &Parameter::keep_sorted, {})
      .method("set_default", &Parameter::set_default, {"default"})
      .method("get_min_max_default_tuple", &Parameter::get_min_max_default_tuple, {})
      .method("get_as_values_list", &Parameter::get_as_values_list, {{"size", None}})
      .method("add", &Parameter::add, {"value"})
      .method("surround", &Parameter::surround, {"value"})
      .method("encode", &Parameter::encode, {"value"})
      .method("decode", &Parameter::decode, {"value"})
      .method("get_type", &Parameter::get_type, {})
      .method("get_invocation", &Parameter::get_invocation, {})
      .class_method("construct_from_range", &Parameter::construct_from_range,
                    {{"name", None}, {"min_max_default", None}, {"categories", None}})
      .finish();

  // NullParameter binds nothing of its own, so it keeps Parameter's behaviour: an empty value list
  // and identity encode and decode. construct_from_range returns one when the range is not a
  // tuple.
  ql::Class(m, "NullParameter").bases({base}).finish();

  // With the defaults, a call with no arguments gives a plain switch: vmin False, vmax True and no
  // default.
  ql::Class(m, "BooleanParameter")
      .bases({base})
      .init(&BooleanParameter::init,
            {{"name", None}, {"vmin", py::bool_(false)}, {"vmax", py::bool_(true)}, {"default", None}})
      .method("get_as_values_list", &BooleanParameter::get_as_values_list, {{"size", None}})
      .method("encode", &BooleanParameter::encode, {"value"})
      .method("decode", &BooleanParameter::decode, {"value"})
      .finish();

  // The type tag is int whatever bounds are passed, because init_scale sets it from the kind and
  // not from vmin.
  ql::Class(m, "IntegerParameter")
      .bases({base})
      .init(&IntegerParameter::init, {{"name", None}, {"vmin", py::int_(0)}, {"vmax", py::int_(1)}, {"default", None}})
      .method("get_as_values_list", &IntegerParameter::get_as_values_list, {{"size", None}})
      .finish();

  ql::Class(m, "FloatParameter")
      .bases({base})
      .init(&FloatParameter::init,
            {{"name", None}, {"vmin", py::float_(0.0)}, {"vmax", py::float_(1.0)}, {"default", None}})
      .method("get_as_values_list", &FloatParameter::get_as_values_list, {{"size", None}})
      .finish();

  // Its bound methods replace the base versions of the same name; decode is not bound here, so it
  // stays Parameter's identity.
  ql::Class(m, "CategoricalParameter")
      .bases({base})
      .init(&CategoricalParameter::init, {{"name", None}, {"values", None}, {"default", None}})
      .method("get_as_values_list", &CategoricalParameter::get_as_values_list, {{"size", None}})
      .method("keep_sorted", &CategoricalParameter::keep_sorted, {})
      .method("add", &CategoricalParameter::add, {"value"})
      .method("extend", &CategoricalParameter::extend, {{"value_or_iterable", None}})
      .method("__repr__", &CategoricalParameter::repr, {})
      .method("get_min_max_default_tuple", &CategoricalParameter::get_min_max_default_tuple, {})
      .method("surround", &CategoricalParameter::surround, {"value"})
      .method("encode", &CategoricalParameter::encode, {"value"})
      .finish();

  // Gives each parameter's candidate list 10 entries unless size is passed; the range function
  // takes only the objects.
  ql::def(m, "get_param_dist_from_objects", get_param_dist_from_objects,
          {{"param_objects", None}, {"size", py::int_(10)}});
  ql::def(m, "get_param_ranges_from_objects", get_param_ranges_from_objects, {{"param_objects", None}});
}
