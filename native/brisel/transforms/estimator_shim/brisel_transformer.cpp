#include "brisel/transforms/estimator_shim/brisel_transformer.hpp"

#include "common/argcheck.hpp"
#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

#include <string>
#include <vector>

namespace ql::estimator_shim {

namespace {

py::object brisel_class() { return globals("BriselTransformer"); }

// The text between the first two single quotes of str(obj): the dotted path in
// "<class 'a.b.C'>", the name in "<ufunc 'sqrt'>". Kept as the interpreter's
// text, which may hold characters (lone surrogates) that have no UTF-8 form.
py::str quoted_part(const py::handle& obj) {
  py::list pieces = py::str(obj).attr("split")("'");
  if (pieces.size() < 2) ql::raise(PyExc_IndexError, ql::compat::list_index_out_of_range());
  return pieces[1];
}

// hasattr that counts only ordinary errors as "no such attribute"; interrupts
// and exits go through.
bool has_get_params(const py::handle& value) {
  PyObject* found = PyObject_GetAttrString(value.ptr(), "get_params");
  if (found) {
    Py_DECREF(found);
    return true;
  }
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
  PyErr_Clear();
  return false;
}

// A cap applies only when its class is named exactly int (not bool, not a NumPy integer).
bool is_cap(const py::object& cap) { return type_name(cap) == "int"; }

// cap distinct indexes of range(size), ascending, from the interpreter's
// generator. random.sample serves every size whose range has a length
// (up to sys.maxsize), so those draws stay what they always were; beyond,
// indexes are drawn one by one with randrange and repeats drawn again, which
// for a cap that fits in memory against such a space almost never happens.
py::list sampled_indexes(const py::object& size, const py::object& cap) {
  py::object builtins = py::module_::import("builtins");
  py::object maxsize = py::module_::import("sys").attr("maxsize");
  if (truth(rich_compare(size, maxsize, Py_LE))) {
    py::list drawn = py_random().attr("sample")(builtins.attr("range")(size), cap);
    drawn.attr("sort")();
    return drawn;
  }
  if (truth(rich_compare(cap, py::int_(0), Py_LT)))
    ql::raise(PyExc_ValueError, "Sample larger than population or is negative");
  const Py_ssize_t wanted = cap.cast<Py_ssize_t>();
  py::object randrange = py_random().attr("randrange");
  py::set seen;
  py::list drawn;
  while (static_cast<Py_ssize_t>(drawn.size()) < wanted) {
    py::object index = randrange(size);
    if (seen.contains(index)) continue;
    seen.add(index);
    drawn.append(index);
  }
  drawn.attr("sort")();
  return drawn;
}

}  // namespace

void BriselTransformer::init(const py::object& self) {
  py::module_::import("builtins").attr("super")(brisel_class(), self).attr("__init__")();
}

py::dict BriselTransformer::get_params(const py::object& self, const py::object&) {
  py::object signature = py::module_::import("inspect").attr("signature")(self.attr("__init__"));
  py::dict stored = self.attr("__dict__");
  py::dict out;
  for (py::handle name : signature.attr("parameters")) out[name] = stored[name];
  return out;
}

void BriselTransformer::set_params(const py::object&, const py::object&) { ql::raise(PyExc_NotImplementedError, "set_params not implemented yet"); }

py::str BriselTransformer::repr(const py::object& self) { return brisel_class().attr("_get_repr")(self); }

py::str BriselTransformer::_get_repr(const py::object&, const py::object& instance) {
  py::str path = quoted_part(instance.attr("__class__"));
  py::object ufunc = py::module_::import("numpy").attr("ufunc");
  py::list parts;
  py::object params = instance.attr("get_params")();
  // Each item unpacked as `key, value` is: a get_params of the caller's may
  // hand back a mapping whose items are not pairs.
  for (py::handle item : params.attr("items")()) {
    std::vector<py::object> kv = unpack(item, 2);
    py::str key = py::str(kv[0]);
    py::object value = kv[1];
    if (!parts.empty()) parts.append(py::str(", "));
    py::str quote(PyUnicode_CheckExact(value.ptr()) ? "'" : "");
    if (py::type::handle_of(value).is(ufunc)) {
      parts.append(key + py::str(" = numpy.") + quoted_part(value));
    } else if (!PyType_Check(value.ptr()) && has_get_params(value)) {
      // A class is shown by its text: asking it for its parameters needs an instance.
      parts.append(key + py::str("=") + py::str(brisel_class().attr("_get_repr")(value)));
    } else {
      parts.append(key + py::str(" = ") + quote + py::str(value) + quote);
    }
  }
  return path + py::str("(") + py::str("").attr("join")(parts) + py::str(")");
}

py::object BriselTransformer::reduce_count_of_candidates(const py::object&, const py::object& candidates,
                                                         const py::object& cap) {
  if (!is_cap(cap)) return candidates;
  py::object size = py::int_(py::len(candidates));
  if (size <= cap) return candidates;
  py::list kept;
  for (py::handle i : sampled_indexes(size, cap)) kept.append(candidates[i]);
  return kept;
}

py::object BriselTransformer::reduce_count_of_candidates_from_search_space_descriptor(const py::object&,
                                                                                       const py::object& tree_desc,
                                                                                       const py::object& cap) {
  if (!is_cap(cap)) return py::none();
  if (tree_desc.attr("get_size")() <= cap) return py::none();
  py::list kept;
  for (py::handle i : sampled_indexes(tree_desc.attr("get_size")(), cap))
    kept.append(tree_desc.attr("get_candidate")(i));
  return kept;
}

py::object BriselTransformer::get_obj_clone_or_new_class_obj(const py::object&, const py::object& class_or_obj) {
  if (truth(py::module_::import("inspect").attr("isclass")(class_or_obj))) return class_or_obj();
  return py::module_::import("copy").attr("deepcopy")(class_or_obj);
}

py::object BriselTransformer::safe_concat_columns(const py::object&, const py::object& new_cols,
                                                  const py::object& X) {
  py::module_ np = py::module_::import("numpy");
  if (truth(new_cols)) return np.attr("concatenate")(py::tuple(new_cols), py::arg("axis") = 1);
  return np.attr("empty")(py::make_tuple(X.attr("shape")[py::int_(0)], 0), py::arg("dtype") = np.attr("float32"));
}

py::object BriselTransformer::safe_computed_columns(const py::object&, const py::object& new_cols,
                                                    const py::object& X, const py::object& return_only_new) {
  py::module_ np = py::module_::import("numpy");
  if (truth(new_cols)) {
    py::object xtr = np.attr("concatenate")(py::tuple(new_cols), py::arg("axis") = 1);
    if (truth(return_only_new)) return xtr;
    return np.attr("concatenate")(py::make_tuple(X, xtr), py::arg("axis") = 1);
  }
  if (truth(return_only_new))
    return np.attr("empty")(py::make_tuple(X.attr("shape")[py::int_(0)], 0), py::arg("dtype") = np.attr("float32"));
  return X;
}

}  // namespace ql::estimator_shim
