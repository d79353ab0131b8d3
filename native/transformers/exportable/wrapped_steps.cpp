// OptStandardScaler, CatImputer, CatEncoder and NumImputer: steps around one
// scikit-learn estimator each.
//
// scikit-learn converts and compares the entries of an array of objects
// without holding them: each fit and transform holds the caller's X for its
// length (EntriesHeld), so that an entry whose conversion or comparison
// writes over X frees nothing the estimator still reads.
//
// The estimator is built in the constructor, and built again from the step's
// current settings whenever fit trains it: a grid search changes steps
// through set_params, and a wrapped estimator kept from construction would
// silently ignore those changes.
#include <pybind11/numpy.h>

#include <iterator>
#include <string>

#include "transformers/exportable/array_index.hpp"
#include "transformers/exportable/frame.hpp"
#include "transformers/exportable/steps.hpp"

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

namespace ql::exportable {

using namespace pybind11::literals;

namespace {

bool equals(const py::handle& value, const char* text, int op = Py_EQ) {
  int r = PyObject_RichCompareBool(value.ptr(), py::str(text).ptr(), op);
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

bool is_instance(const py::handle& obj, const py::handle& cls) {
  int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
  if (r < 0) throw py::error_already_set();
  return r != 0;
}

}  // namespace

// OptStandardScaler ---------------------------------------------------------

namespace {

constexpr const char* kScalerSettings[] = {"num_scaler_copy", "num_scaler_with_mean", "num_scaler_with_std"};

py::object build_scaler(const py::object& self) {
  return globals("StandardScaler")("copy"_a = self.attr("num_scaler_copy"),
                                   "with_mean"_a = self.attr("num_scaler_with_mean"),
                                   "with_std"_a = self.attr("num_scaler_with_std"));
}

}  // namespace

void OptStandardScaler::init(const py::object& self, const py::object& use_scaler_flag,
                             const py::object& kwargs) {
  self.attr("use_scaler_flag") = use_scaler_flag;
  if (!truth(self.attr("use_scaler_flag"))) return;
  py::dict settings(kwargs);
  for (const char* name : kScalerSettings)
    self.attr(name) = settings.contains(name) ? py::object(settings[name]) : py::object(py::bool_(true));
  self.attr("scaler") = build_scaler(self);
}

py::object OptStandardScaler::fit(const py::object& self, const py::object& X, const py::object& y) {
  const EntriesHeld held(X);
  assert_2d(X);
  self.attr("_check_n_features")(X, "reset"_a = true);
  if (truth(self.attr("use_scaler_flag"))) {
    // A step built switched off and switched on later scales with the
    // defaults the constructor would have given it.
    for (const char* name : kScalerSettings)
      if (!py::hasattr(self, name)) self.attr(name) = py::bool_(true);
    self.attr("scaler") = build_scaler(self);
    self.attr("scaler").attr("fit")(held.values(), y);
  }
  return self;
}

py::object OptStandardScaler::transform(const py::object& self, const py::object& X) {
  const EntriesHeld held(X);
  return transform_frame(self, X, Frame{"OptStandardScaler"}, [&]() -> py::object {
    if (truth(self.attr("use_scaler_flag"))) return self.attr("scaler").attr("transform")(held.values());
    return X;
  });
}

// CatImputer ----------------------------------------------------------------

namespace {

py::object build_imputer(const py::object& self) {
  return globals("SimpleImputer")("strategy"_a = self.attr("strategy"), "missing_values"_a = self.attr("missing_values"));
}

}  // namespace

void CatImputer::init(const py::object& self, const py::object& strategy, const py::object& missing_values,
                      const py::object& sklearn_version_family, const py::object& activate_flag) {
  self.attr("sklearn_version_family") = sklearn_version_family;
  self.attr("strategy") = strategy;
  self.attr("missing_values") = missing_values;
  self.attr("activate_flag") = activate_flag;
  self.attr("imputer") = build_imputer(self);
}

py::object CatImputer::fit(const py::object& self, const py::object& X, const py::object& y) {
  const EntriesHeld held(X);
  Frame f{"CatImputer"};
  f.dim_assertion = true;
  return fit_frame(self, X, f, [&] {
    if (!truth(self.attr("activate_flag"))) return;
    self.attr("imputer") = build_imputer(self);
    self.attr("imputer").attr("fit")(held.values(), y);
  });
}

py::object CatImputer::transform(const py::object& self, const py::object& X) {
  const EntriesHeld held(X);
  return transform_frame(self, X, Frame{"CatImputer"}, [&]() -> py::object {
    if (truth(self.attr("activate_flag"))) return self.attr("imputer").attr("transform")(held.values());
    return X;
  });
}

// CatEncoder ----------------------------------------------------------------

namespace {

// OneHotEncoder renamed `sparse` to `sparse_output`; the old name only earns
// a deprecation warning where the new one exists.
const char* sparse_keyword(const py::object& one_hot_class) {
  py::object params = py::module_::import("inspect").attr("signature")(one_hot_class).attr("parameters");
  return params.contains("sparse_output") ? "sparse_output" : "sparse";
}

py::object build_encoder(const py::object& self) {
  py::object family = self.attr("sklearn_version_family");
  py::object categories = self.attr("categories");
  py::object dtype = self.attr("dtype");
  py::object handle_unknown = self.attr("handle_unknown");
  py::object encoding = self.attr("encoding");
  if (equals(family, "020dev") || equals(self.attr("sklearn_version_family"), "019")) {
    py::object categorical = ql::from_import("sklearn.preprocessing", "CategoricalEncoder");
    return categorical("encoding"_a = encoding, "categories"_a = categories, "dtype"_a = dtype,
                       "handle_unknown"_a = handle_unknown);
  }
  py::object one_hot = ql::from_import("sklearn.preprocessing", "OneHotEncoder");
  py::object ordinal = ql::from_import("sklearn.preprocessing", "OrdinalEncoder");
  if (equals(encoding, "ordinal")) return ordinal("categories"_a = categories, "dtype"_a = dtype);
  const bool sparse = equals(encoding, "onehot");
  if (sparse || equals(encoding, "onehot-dense")) {
    py::dict kw;
    kw["categories"] = categories;
    kw[sparse_keyword(one_hot)] = py::bool_(sparse);
    kw["dtype"] = dtype;
    kw["handle_unknown"] = handle_unknown;
    return one_hot(**kw);
  }
  return ordinal("categories"_a = categories, "dtype"_a = dtype);
}

// `message.split("[")[0] + message.split("[")[1].split("]")[1]`: the message
// without its first bracketed list, with the interpreter's IndexError when
// the brackets are not there.
py::object cut_list(const py::object& message) {
  py::list pieces = message.attr("split")("[");
  py::object head = pieces[0];
  py::list tail = pieces[1].attr("split")("]");
  return head + tail[1];
}

// The retried transform lets unseen values through: one-hot rows of zeros, and
// for ordinal codes NaN, since any code would name a category the value is not
// (so an ordinal encoder with integer codes cannot retry).
enum class Retry { None, OneHot, Ordinal };

Retry retry_kind(const py::object& encoder) {
  py::module_ preprocessing = py::module_::import("sklearn.preprocessing");
  if (is_instance(encoder, preprocessing.attr("OrdinalEncoder"))) {
    // NaN needs float codes: an integer-coded encoder keeps its refusal.
    py::object np = globals("np");
    return truth(np.attr("issubdtype")(encoder.attr("dtype"), np.attr("floating"))) ? Retry::Ordinal : Retry::None;
  }
  if (is_instance(encoder, preprocessing.attr("OneHotEncoder"))) return Retry::OneHot;
  py::object encoding = py::getattr(encoder, "encoding", py::none());
  if (equals(encoding, "onehot") || equals(encoding, "onehot-dense")) return Retry::OneHot;
  return Retry::None;
}

bool release_passes(const py::object& version_list) {
  py::object first = version_list[py::int_(0)];
  if (equals(first, "1")) return true;
  if (!equals(first, "0")) return false;
  py::object minor = py::module_::import("builtins").attr("int")(version_list[py::int_(1)]);
  return minor > py::int_(23);
}

py::object retry_transform(const py::object& encoder, const py::object& X, Retry kind) {
  py::object saved_policy = encoder.attr("handle_unknown");
  py::object saved_value = kind == Retry::Ordinal ? py::getattr(encoder, "unknown_value", py::none()) : py::none();
  auto restore = [&] {
    encoder.attr("handle_unknown") = saved_policy;
    if (kind == Retry::Ordinal) encoder.attr("unknown_value") = saved_value;
  };
  if (kind == Retry::Ordinal) {
    encoder.attr("handle_unknown") = py::str("use_encoded_value");
    encoder.attr("unknown_value") = globals("np").attr("nan");
  } else {
    encoder.attr("handle_unknown") = py::str("ignore");
  }
  py::object Y;
  try {
    Y = encoder.attr("transform")(X);
  } catch (py::error_already_set&) {
    restore();
    throw;
  }
  restore();
  return Y;
}

}  // namespace

void CatEncoder::init(const py::object& self, const py::object& encoding, const py::object& categories,
                      const py::object& dtype, const py::object& handle_unknown,
                      const py::object& sklearn_version_family, const py::object& activate_flag) {
  self.attr("encoding") = encoding;
  self.attr("categories") = categories;
  self.attr("dtype") = dtype;
  self.attr("handle_unknown") = handle_unknown;
  self.attr("sklearn_version_family") = sklearn_version_family;
  self.attr("activate_flag") = activate_flag;
  self.attr("encoder") = build_encoder(self);
}

py::object CatEncoder::fit(const py::object& self, const py::object& X, const py::object& y) {
  const EntriesHeld held(X);
  Frame f{"CatEncoder"};
  f.dim_assertion = true;
  return fit_frame(self, X, f, [&] {
    if (!truth(self.attr("activate_flag"))) return;
    self.attr("encoder") = build_encoder(self);
    py::object encoder = self.attr("encoder");
    encoder.attr("fit")(held.values(), y);
    self.attr("categories_found") = encoder.attr("categories_");
  });
}

py::object CatEncoder::transform(const py::object& self, const py::object& X) {
  const EntriesHeld held(X);
  return transform_frame(self, X, Frame{"CatEncoder"}, [&]() -> py::object {
    if (!truth(self.attr("activate_flag"))) return X;
    py::object encoder = self.attr("encoder");
    // An estimator left unfitted (the step was switched on after its fit) is
    // refused with scikit-learn's NotFittedError, whichever encoder it is:
    // some of them would otherwise fail on a missing attribute.
    if (py::hasattr(encoder, "fit"))
      py::module_::import("sklearn.utils.validation").attr("check_is_fitted")(encoder);
    try {
      return encoder.attr("transform")(held.values());
    } catch (py::error_already_set& refused) {
      if (!refused.matches(PyExc_ValueError)) throw;
      py::object message = py::str(refused.value());
      if (!truth(message.attr("startswith")("Found unknown categories"))) throw;
      bool passes = false;
      with_context(refused, [&] { passes = release_passes(globals("sklearn_version_list")); });
      if (!passes) throw;
      py::object text;
      Retry kind = Retry::None;
      with_context(refused, [&] {
        text = cut_list(message);
        kind = retry_kind(encoder);
      });
      // An encoder that cannot mark unseen values keeps its refusal.
      if (kind == Retry::None) throw;
      py::object Y;
      with_context(refused, [&] {
        globals("warnings").attr("warn")(text, py::handle(PyExc_Warning));
        Y = retry_transform(encoder, held.values(), kind);
      });
      return Y;
    }
  });
}

// NumImputer ----------------------------------------------------------------

void NumImputer::init(const py::object& self, const py::object& strategy, const py::object& missing_values,
                      const py::object& activate_flag) {
  self.attr("strategy") = strategy;
  self.attr("missing_values") = missing_values;
  self.attr("activate_flag") = activate_flag;
  self.attr("imputer") = build_imputer(self);
}

py::object NumImputer::fit(const py::object& self, const py::object& X, const py::object& y) {
  const EntriesHeld held(X);
  return fit_frame(self, X, Frame{"NumImputer"}, [&] {
    if (!truth(self.attr("activate_flag"))) return;
    if (equals(self.attr("strategy"), "constant", Py_NE)) {
      // The imputer drops the columns in which it saw no value; their
      // positions are kept to put them back as zeros.
      py::object test = globals("is_all_missing");
      py::object missing_values = self.attr("missing_values");
      const Py_ssize_t n = X.attr("shape")[py::int_(1)].cast<Py_ssize_t>();
      py::list bad_columns;
      for (Py_ssize_t i = 0; i < n; ++i) {
        py::int_ col(i);
        if (truth(test(columns_of(X, col), missing_values))) bad_columns.append(col);
      }
      self.attr("bad_columns") = bad_columns;
    }
    self.attr("imputer") = build_imputer(self);
    self.attr("imputer").attr("fit")(held.values(), y);
  });
}

namespace {

// The methods of scikit-learn's SimpleImputer that X passes through before
// its transform copies it.
constexpr const char* kMethodsGivenX[] = {"transform", "_validate_input"};

// scikit-learn's SimpleImputer when the module loaded, and what its class
// then gave for each method of kMethodsGivenX. Never released, like the
// module's namespace.
struct OwnImputer {
  PyTypeObject* type = nullptr;
  PyObject* methods[std::size(kMethodsGivenX)] = {};
} own_imputer;

// scikit-learn's own SimpleImputer set to copy, running its own code on X:
// its transform reads X through a new array of its own and returns a new
// array, never X itself. Any other imputer (a subclass, one set not to copy,
// a stand-in, one whose transform or _validate_input the instance or the
// class replaced since the module loaded, or whose class looks attributes up
// its own way) may write into what it is given.
bool copies_its_input(const py::object& imputer) {
  if (!own_imputer.type || Py_TYPE(imputer.ptr()) != own_imputer.type) return false;
  // The interpreter's own attribute lookup (no __getattribute__ or
  // __getattr__ set on the class): the instance's entries, then the class's.
  if (own_imputer.type->tp_getattro != PyObject_GenericGetAttr) return false;
  PyObject* dict = PyObject_GenericGetDict(imputer.ptr(), nullptr);
  if (!dict) throw py::error_already_set();
  const py::object held = py::reinterpret_steal<py::object>(dict);
  for (std::size_t i = 0; i < std::size(kMethodsGivenX); ++i) {
    const py::str name(kMethodsGivenX[i]);
    // An entry of the instance comes before the class's method.
    const int shadowed = PyDict_Contains(dict, name.ptr());
    if (shadowed < 0) throw py::error_already_set();
    if (shadowed) return false;
    if (compat::type_lookup(own_imputer.type, name.ptr()) != own_imputer.methods[i]) return false;
  }
  return PyDict_GetItemString(dict, "copy") == Py_True;
}

// An ndarray itself laid out in one block: NumPy's insert of no column
// returns its copy in the same layout.
bool is_one_block(const py::object& Y) {
  if (!is_exact_ndarray(Y)) return false;
  return (py::reinterpret_borrow<py::array>(Y).flags() & (py::array::c_style | py::array::f_style)) != 0;
}

}  // namespace

void NumImputer::remember_own_imputer(const py::object& simple_imputer) {
  if (!PyType_Check(simple_imputer.ptr())) return;
  OwnImputer own;
  own.type = reinterpret_cast<PyTypeObject*>(simple_imputer.ptr());
  for (std::size_t i = 0; i < std::size(kMethodsGivenX); ++i)
    own.methods[i] = compat::type_lookup(own.type, py::str(kMethodsGivenX[i]).ptr());
  Py_INCREF(own.type);
  for (PyObject* method : own.methods) Py_XINCREF(method);
  own_imputer = own;
}

py::object NumImputer::transform(const py::object& self, const py::object& X) {
  const EntriesHeld held(X);
  py::object result = transform_frame(self, X, Frame{"NumImputer"}, [&]() -> py::object {
    if (!truth(self.attr("activate_flag"))) return X;
    py::object np = globals("np");
    py::object imputer = self.attr("imputer");
    // The conversion to float64 keeps the caller's X out of the imputer's
    // reach; an imputer that copies what it is given keeps it out already,
    // and the conversion of native float64 would only copy.
    const bool copies = copies_its_input(imputer);
    py::object given = copies && is_native_float64(held.values()) ? held.values()
                                                                   : held.values().attr("astype")(np.attr("float64"));
    py::object imputed = imputer.attr("transform")(given);
    if (equals(self.attr("strategy"), "constant", Py_NE)) {
      // The k-th wholly missing column has k such columns removed before it.
      py::list positions;
      Py_ssize_t k = 0;
      for (py::handle column : self.attr("bad_columns")) {
        PyObject* position = PyNumber_Subtract(column.ptr(), py::int_(k++).ptr());
        if (!position) throw py::error_already_set();
        positions.append(py::reinterpret_steal<py::object>(position));
      }
      // With no column to put back, the insertion would return a copy of
      // an array that the imputer made for this call alone.
      if (positions.size() > 0 || !copies || !is_one_block(imputed))
        imputed = np.attr("insert")(imputed, positions, 0, "axis"_a = 1);
    }
    return imputed;
  });
  // A real check: the columns must line up with the input's, with or without -O.
  py::object x_shape = py::tuple(X.attr("shape"));
  py::object y_shape = py::tuple(result.attr("shape"));
  if (!x_shape.equal(y_shape))
    ql::raise(PyExc_ValueError, "NumImputer: the imputed array has shape " + std::string(py::str(y_shape)) +
                                    " but its input has shape " + std::string(py::str(x_shape)) +
                                    "; the wholly missing columns found in fit do not match those of the imputer");
  return result;
}

}  // namespace ql::exportable
