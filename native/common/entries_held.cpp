// The hold of the entries a library call reads (EntriesHeld, pyinterop.hpp).
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"

namespace ql {

namespace {

// NumPy's flag of a dtype whose items are, or hold, the interpreter's objects.
constexpr std::uint64_t kItemHasObject = 0x01;

// How often a take is made again when what it read changed while it read
// (the caller's lookups and properties run meanwhile) before the hold gives up.
constexpr int kTakes = 4;

// Whether `dtype` is NumPy's and its items are, or hold, objects (one that
// is not NumPy's does not count).
bool holds_objects(py::handle dtype) {
  return py::isinstance<py::dtype>(dtype) &&
         (py::reinterpret_borrow<py::dtype>(dtype).flags() & kItemHasObject) != 0;
}

bool buffer_of_objects(py::handle a) { return holds_objects(py::detail::array_proxy(a.ptr())->descr); }

// pandas' own types that a hold is read through; None for each while pandas
// is not loaded (nothing is one of them then).
struct PandasTypes {
  py::object frame = loaded_attr("pandas", "DataFrame");
  py::object series = loaded_attr("pandas", "Series");
  py::object index = loaded_attr("pandas", "Index");
  py::object range_index = loaded_attr("pandas", "RangeIndex");
  py::object backed = loaded_attr("pandas._libs.arrays", "NDArrayBacked");
  py::object extension = loaded_attr("pandas.api.extensions", "ExtensionArray");

  static bool is(py::handle obj, const py::object& type) {
    return !type.is_none() && PyObject_TypeCheck(obj.ptr(), reinterpret_cast<PyTypeObject*>(type.ptr()));
  }

  // Whether `a` is one of the array classes pandas offers (`pandas.arrays`),
  // or of a subclass of one: those keep numbers, or keep their objects in an
  // ndarray read through `_ndarray`. Decided by the class objects themselves,
  // never by a name a class can give itself.
  static bool of_pandas(py::handle a) {
    const std::vector<PyTypeObject*>& own = array_classes();
    return std::any_of(own.begin(), own.end(), [&](PyTypeObject* t) { return PyObject_TypeCheck(a.ptr(), t); });
  }

 private:
  // The classes of `pandas.arrays`, read once that module is loaded, and
  // kept for the process (as the module keeps them).
  static const std::vector<PyTypeObject*>& array_classes() {
    static std::vector<PyTypeObject*> classes;
    static bool read = false;
    if (read) return classes;
    PyObject* module = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas.arrays");
    if (!module) return classes;  // not loaded: nothing can be one of them yet
    std::vector<PyTypeObject*> found;
    for (py::handle name : py::reinterpret_borrow<py::object>(module).attr("__all__")) {
      py::object cls = py::reinterpret_borrow<py::object>(module).attr(name);
      if (PyType_Check(cls.ptr())) found.push_back(reinterpret_cast<PyTypeObject*>(cls.release().ptr()));
    }
    classes = std::move(found);
    read = true;
    return classes;
  }
};

// An interned attribute name, made once for the process and kept for it.
PyObject* interned(const char* text) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (!name) throw py::error_already_set();
  return name;
}

// The attributes a take reads.
struct Names {
  PyObject* getattribute = interned("__getattribute__");
  PyObject* mgr = interned("_mgr");
  PyObject* blocks = interned("blocks");
  PyObject* values = interned("values");
  PyObject* arrays = interned("arrays");
  PyObject* ndarray = interned("_ndarray");
  PyObject* data = interned("_data");
};

const Names& names() {
  static const Names made;
  return made;
}

// NumPy's PyArray_NewLikeArray, which pybind11's table of NumPy's C
// interface lacks: a new ndarray (never `prototype`'s class, whose array
// finalizer would run) of `prototype`'s shape, order and dtype, its objects
// set to None. A null object, the error set, on failure.
py::object new_like_array(PyObject* prototype) {
  using NewLikeArray = PyObject* (*)(PyObject*, int, PyObject*, int);
  constexpr int kSlot = 277, kKeepOrder = 2, kBaseClass = 0;
  static const NewLikeArray made = [] {
    py::object capsule = py::module_::import("numpy.core.multiarray").attr("_ARRAY_API");
    void** table = static_cast<void**>(PyCapsule_GetPointer(capsule.ptr(), nullptr));
    if (!table) throw py::error_already_set();
    return reinterpret_cast<NewLikeArray>(table[kSlot]);
  }();
  PyObject* descr = py::detail::array_proxy(prototype)->descr;
  Py_INCREF(descr);  // taken by the call
  return py::reinterpret_steal<py::object>(made(prototype, kKeepOrder, descr, kBaseClass));
}

bool same_shape(PyObject* a, PyObject* b) {
  const auto* x = py::detail::array_proxy(a);
  const auto* y = py::detail::array_proxy(b);
  return x->nd == y->nd && std::equal(x->dimensions, x->dimensions + x->nd, y->dimensions);
}

// Whether `owner.name` can be read again with no code of the caller's: the
// interpreter's generic lookup (its class does not override
// `__getattribute__`) finding no descriptor, or one written in C (a slot, a
// getter of pandas' compiled classes), before the instance's own dict.
bool readable_without_code(PyObject* owner, PyObject* attribute) {
  PyObject* getattribute = names().getattribute;
  PyTypeObject* type = Py_TYPE(owner);
  if (compat::type_lookup(type, getattribute) != compat::type_lookup(&PyBaseObject_Type, getattribute)) return false;
  PyObject* descriptor = compat::type_lookup(type, attribute);
  return descriptor == nullptr || Py_IS_TYPE(descriptor, &PyMemberDescr_Type) ||
         Py_IS_TYPE(descriptor, &PyGetSetDescr_Type);
}

// `owner.name` as it stands, read without code; a null object where that
// read is not possible, or finds nothing.
py::object reread(PyObject* owner, PyObject* attribute) {
  if (!readable_without_code(owner, attribute)) return py::object();
  PyObject* found = compat::generic_attribute(owner, attribute);
  if (!found) PyErr_Clear();
  return py::reinterpret_steal<py::object>(found);
}

// What a take read: `owner.name` gave `got`.
struct Reading {
  py::object owner;
  PyObject* name;
  py::object got;
};

// The items a take read of a list or tuple, in order.
struct Listing {
  py::object sequence;
  std::vector<py::object> items;
};

// Whether `seq` is a list or tuple that the interpreter iterates as it
// stands in memory (its class, if a subclass, leaves iteration to the
// base), so that its items can be read, and read again, without code.
bool plain_sequence(PyObject* seq) {
  return (PyList_Check(seq) && Py_TYPE(seq)->tp_iter == PyList_Type.tp_iter) ||
         (PyTuple_Check(seq) && Py_TYPE(seq)->tp_iter == PyTuple_Type.tp_iter);
}

// A take of the hold.
// - read(): every array whose entries the call reads, read as the library's
//   own code reads it (the caller's `__getattribute__` and properties run,
//   as they run when pandas reads them), and what each read gave.
// - held(): the copy() of each extension array of another library, and an
//   empty copy of each array of objects (NumPy may let other threads run
//   while it allocates a large one); then, running nothing and allocating
//   nothing, a check that every read still gives what it gave, where that
//   can be read again without code, and each copy filled by NumPy's copy of
//   its array's entries. So the copies hold the entries as they stood at one
//   moment, with nothing run between the first copy and the last.
class Take {
 public:
  // `types` may be null for a NumPy array, which is read without them.
  explicit Take(const PandasTypes* types) : types_(types) {}

  // Reads what `values` keeps; false when it is no kind read here.
  bool read(const py::object& values) {
    if (py::isinstance<py::array>(values)) {
      buffers_.push_back(values);
      return true;
    }
    if (PandasTypes::is(values, types_->frame) || PandasTypes::is(values, types_->series)) {
      if (py::object mgr = attribute(values, names().mgr); mgr) manager(mgr);
      return true;
    }
    if (PandasTypes::is(values, types_->index)) {
      // A range index makes integers on demand: nothing to hold.
      if (!PandasTypes::is(values, types_->range_index))
        if (py::object data = attribute(values, names().data); data) array_like(data, nullptr);
      return true;
    }
    if (PandasTypes::is(values, types_->extension)) {
      array_like(values, nullptr);
      return true;
    }
    return false;
  }

  // The copies that hold every entry read, appended to `copies`; false, and
  // nothing appended, when a read gives something else now.
  bool held(std::vector<py::object>& copies) {
    for (py::object& foreign : foreign_) foreign = foreign.attr("copy")();
    const auto& api = py::detail::npy_api::get();
    std::vector<std::pair<py::handle, py::object>> fills;
    for (const py::object& buffer : buffers_) {
      if (!buffer_of_objects(buffer)) continue;
      // Set to None when made, so that filling it touches each page once.
      py::object copy = new_like_array(buffer.ptr());
      if (!copy) throw py::error_already_set();
      fills.emplace_back(buffer, std::move(copy));
    }
    // From here on, nothing runs and nothing is allocated until the last copy.
    for (const Reading& r : readings_) {
      py::object now = reread(r.owner.ptr(), r.name);
      if (now && !now.is(r.got)) return false;
    }
    for (const Listing& l : listings_) {
      if (PySequence_Fast_GET_SIZE(l.sequence.ptr()) != static_cast<Py_ssize_t>(l.items.size())) return false;
      PyObject** items = PySequence_Fast_ITEMS(l.sequence.ptr());
      for (std::size_t k = 0; k < l.items.size(); ++k)
        if (items[k] != l.items[k].ptr()) return false;
    }
    for (const auto& [buffer, copy] : fills)
      if (!same_shape(buffer.ptr(), copy.ptr())) return false;
    for (const auto& [buffer, copy] : fills)
      if (api.PyArray_CopyInto_(copy.ptr(), buffer.ptr()) < 0) throw py::error_already_set();
    for (auto& fill : fills) copies.push_back(std::move(fill.second));
    for (py::object& foreign : foreign_) copies.push_back(std::move(foreign));
    return true;
  }

 private:
  // `owner.<text>` through the owner's own lookup, recorded; a null object
  // where it has none.
  py::object attribute(const py::handle& owner, PyObject* name) {
    PyObject* got = nullptr;
    if (compat::lookup_attribute(owner.ptr(), name, &got) < 0) throw py::error_already_set();
    if (!got) return py::object();
    py::object value = py::reinterpret_steal<py::object>(got);
    readings_.push_back({py::reinterpret_borrow<py::object>(owner), name, value});
    return value;
  }

  // A NumPy array; an array of pandas' own kept in one (its `_ndarray`);
  // an extension array of another library, held by its own copy(). Whatever
  // else a manager hands out (`what` names where it came from) is refused:
  // the call would read it, and nothing here knows how.
  void array_like(const py::object& a, const char* what) {
    if (py::isinstance<py::array>(a)) {
      buffers_.push_back(a);
    } else if (PandasTypes::is(a, types_->backed)) {
      if (py::object own = attribute(a, names().ndarray); own && py::isinstance<py::array>(own)) buffers_.push_back(own);
    } else if (PandasTypes::is(a, types_->extension)) {
      if (!PandasTypes::of_pandas(a)) foreign_.push_back(a);
    } else if (what) {
      raise(PyExc_TypeError, std::string("cannot hold the entries of a data manager whose '") + what + "' holds a " +
                                 type_name(a) + ", which is neither an array nor an extension array");
    }
  }

  // The arrays of a pandas data manager: the values of its blocks, or its
  // arrays (the manager of one array per column). Either is a list or tuple
  // that pandas iterates; its items are kept as they stand before anything
  // of the caller's runs, and what the caller does to a list meanwhile is
  // found when the take is checked.
  void manager(const py::object& mgr) {
    py::object sequence = attribute(mgr, names().blocks);
    const bool per_column = !sequence;
    if (per_column) sequence = attribute(mgr, names().arrays);
    const char* what = per_column ? "arrays" : "blocks";
    if (!sequence)
      raise(PyExc_TypeError, "cannot hold the entries of a data manager (a " + type_name(mgr) +
                                 ") that has neither 'blocks' nor 'arrays'");
    if (!plain_sequence(sequence.ptr()))
      raise(PyExc_TypeError, std::string("cannot hold the entries of a data manager whose '") + what + "' is a " +
                                 type_name(sequence) + ", not a list or tuple");
    Listing& listing = listings_.emplace_back(Listing{sequence, {}});
    PyObject** items = PySequence_Fast_ITEMS(sequence.ptr());
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(sequence.ptr()); ++k)
      listing.items.push_back(py::reinterpret_borrow<py::object>(items[k]));
    // Read from the kept items: the list itself may change as they are read.
    const std::vector<py::object> kept = listing.items;
    for (const py::object& item : kept) {
      if (per_column) {
        array_like(item, what);
        continue;
      }
      py::object values = attribute(item, names().values);
      if (!values)
        raise(PyExc_TypeError, "cannot hold the entries of a data manager whose 'blocks' holds a " + type_name(item) +
                                   " without 'values'");
      array_like(values, "values");
    }
  }

  const PandasTypes* types_;
  std::vector<Reading> readings_;
  std::vector<Listing> listings_;
  std::vector<py::object> buffers_;
  std::vector<py::object> foreign_;
};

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
  std::optional<PandasTypes> types;
  if (!py::isinstance<py::array>(values)) types.emplace();
  for (int take = 0; take < kTakes; ++take) {
    Take t(types ? &*types : nullptr);
    if (!t.read(values)) {
      hold_by_its_copy(values, copies_);
      return;
    }
    if (t.held(copies_)) return;
  }
  raise(PyExc_RuntimeError, "values changed while their entries were being held");
}

}  // namespace ql
