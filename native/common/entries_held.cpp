// The hold of the entries a library call reads (EntriesHeld, pyinterop.hpp).
#include <pybind11/numpy.h>

#include <cstdint>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

namespace ql {

namespace {

// NumPy's flag of a dtype whose items are, or hold, the interpreter's objects.
constexpr std::uint64_t kItemHasObject = 0x01;

bool buffer_of_objects(PyObject* a) {
  return (py::reinterpret_borrow<py::dtype>(py::detail::array_proxy(a)->descr).flags() & kItemHasObject) != 0;
}

// pandas' own types that a hold is read through; None for each while pandas
// is not loaded (nothing is one of them then).
struct PandasTypes {
  py::object frame = loaded_attr("pandas", "DataFrame");
  py::object series = loaded_attr("pandas", "Series");
  py::object index = loaded_attr("pandas", "Index");
  py::object backed = loaded_attr("pandas._libs.arrays", "NDArrayBacked");

  static bool is(py::handle obj, const py::object& type) {
    return !type.is_none() && PyObject_TypeCheck(obj.ptr(), reinterpret_cast<PyTypeObject*>(type.ptr()));
  }
};

// obj.name through the type's own attribute lookup (compat::generic_attribute);
// a null object when obj has none.
py::object own_attribute(py::handle obj, const char* name) {
  PyObject* found = compat::generic_attribute(obj.ptr(), py::str(name).ptr());
  if (!found && PyErr_Occurred()) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(found);
}

// A plain NumPy array that owns a reference to every entry of the array
// `a`, appended to `copies` when a's dtype holds objects: made as an
// ndarray, not as a's class (whose array finalizer would run), and filled
// by NumPy's own copy of the buffer.
void copy_buffer(py::handle a, std::vector<py::object>& copies) {
  if (!buffer_of_objects(a.ptr())) return;
  const auto& api = py::detail::npy_api::get();
  const auto* proxy = py::detail::array_proxy(a.ptr());
  Py_INCREF(proxy->descr);
  PyObject* copy = api.PyArray_NewFromDescr_(api.PyArray_Type_, proxy->descr, proxy->nd, proxy->dimensions, nullptr,
                                             nullptr, 0, nullptr);
  if (!copy) throw py::error_already_set();
  py::object held = py::reinterpret_steal<py::object>(copy);
  if (api.PyArray_CopyInto_(copy, a.ptr()) < 0) throw py::error_already_set();
  copies.push_back(std::move(held));
}

// The take. Every step reads what pandas and NumPy keep, through their own
// types, and allocates only what the collector does not track (texts, NumPy
// arrays, C++ memory), so that no collection, and nothing of the caller's,
// can run between the first read and the last copy: the copies are of the
// values as they stood at one moment.
class Take {
 public:
  Take(const PandasTypes& types, std::vector<py::object>& copies) : types_(types), copies_(copies) {}

  // A NumPy array, or an array of pandas' own kept in one (its `_ndarray`).
  void array_like(py::handle a) {
    if (py::isinstance<py::array>(a)) return copy_buffer(a, copies_);
    if (!PandasTypes::is(a, types_.backed)) return;
    py::object own = own_attribute(a, "_ndarray");
    if (own && py::isinstance<py::array>(own)) copy_buffer(own, copies_);
  }

  // The arrays of a pandas data manager: the values of its blocks, or its
  // arrays (the manager of one array per column).
  void manager(py::handle mgr) {
    if (py::object blocks = own_attribute(mgr, "blocks"); blocks) {
      if (!PyTuple_Check(blocks.ptr())) return;
      for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(blocks.ptr()); ++k)
        if (py::object values = own_attribute(PyTuple_GET_ITEM(blocks.ptr(), k), "values"); values)
          array_like(values);
      return;
    }
    py::object arrays = own_attribute(mgr, "arrays");
    if (!arrays || !PyList_Check(arrays.ptr())) return;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(arrays.ptr()); ++k) array_like(PyList_GET_ITEM(arrays.ptr(), k));
  }

 private:
  const PandasTypes& types_;
  std::vector<py::object>& copies_;
};

// Whether `dtype` is NumPy's and holds objects (one that is not NumPy's does
// not count).
bool holds_objects(py::handle dtype) {
  return py::isinstance<py::dtype>(dtype) && truth(dtype.attr("hasobject"));
}

// Anything else whose dtype holds objects (or a table of another library, a
// dtype per column, one of which does): held by its own copy(), all that is
// known of it.
void hold_by_its_copy(const py::object& values, std::vector<py::object>& copies) {
  py::object dtype = py::getattr(values, "dtype", py::none());
  if (!dtype.is_none()) {
    if (holds_objects(dtype)) copies.push_back(values.attr("copy")());
    return;
  }
  py::object dtypes = py::getattr(values, "dtypes", py::none());
  if (dtypes.is_none() || py::isinstance<py::dtype>(dtypes)) return;
  for (py::handle column_dtype : dtypes) {
    if (holds_objects(column_dtype)) {
      copies.push_back(values.attr("copy")());
      return;
    }
  }
}

}  // namespace

EntriesHeld::EntriesHeld(const py::object& values) : values_(values) {
  if (py::isinstance<py::array>(values)) {
    if (compat::ensure_thread_context() < 0) throw py::error_already_set();
    copy_buffer(values, copies_);
    return;
  }
  const PandasTypes types;
  const bool frame = PandasTypes::is(values, types.frame) || PandasTypes::is(values, types.series);
  // An index keeps its values under `_data`, unless its class makes them
  // on demand (a range index, of no objects).
  const bool index = PandasTypes::is(values, types.index) &&
                     !compat::type_defines(py::type::handle_of(values).ptr(), py::str("_data").ptr());
  if (!frame && !index && !PandasTypes::is(values, types.backed)) {
    hold_by_its_copy(values, copies_);
    return;
  }
  if (compat::ensure_thread_context() < 0) throw py::error_already_set();
  Take take(types, copies_);
  if (frame) {
    py::object mgr = own_attribute(values, "_mgr");
    // A frame whose class makes its manager on demand is asked for it as
    // pandas asks, before the take.
    if (!mgr) mgr = values.attr("_mgr");
    take.manager(mgr);
  } else if (index) {
    if (py::object data = own_attribute(values, "_data"); data) take.array_like(data);
  } else {
    take.array_like(values);
  }
}

}  // namespace ql
