// One way each to reach the interpreter's facilities from C++: standard output,
// the root logger, warnings, the process-wide random generators, module
// attributes read at call time, exceptions with exact messages and assertions.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ql {

namespace py = pybind11;

// Another module's attribute as it stands now (switches a caller may flip at run
// time); a module's own names go through `globals` (module_globals.hpp).
py::object module_attr(const char* module, const char* name);

// The attribute `name` of the module `module` when that module is loaded
// already, None when it is not (and then nothing can be one of its objects).
py::object loaded_attr(const char* module, const char* name);

// `from module import name`: the attribute, or the submodule of that name,
// or the interpreter's ImportError with its own message.
py::object from_import(const char* module, const char* name);

// `from module import a, b, ...` into the namespace of m.
void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names);

// The interpreter's print(), so output goes through sys.stdout as Python code's does.
template <class... T>
void print(T&&... values) {
  py::module_::import("builtins").attr("print")(std::forward<T>(values)...);
}

// Root-logger calls (logging.error and friends), no logger of our own.
void log_error(const py::object& msg);
void log_warning(const py::object& msg);
void log_info(const py::object& msg);
void log_debug(const py::object& msg);

// warnings.warn(msg, category).
void warn(const std::string& msg, PyObject* category = PyExc_UserWarning);

// The interpreter's `random` module and NumPy's global generator `numpy.random`.
py::module_ py_random();
py::module_ np_random();

// Raises a built-in exception type with an exact message (or with none).
[[noreturn]] void raise(PyObject* type, const std::string& msg);
[[noreturn]] void raise(PyObject* type);
[[noreturn]] void raise(PyObject* type, const py::object& arg);

// A bare `assert cond, msg`: skipped when the interpreter runs with -O.
void py_assert(bool cond, const char* msg = nullptr);

// The result of a rich comparison as Python gives it (`a > b` may be an array,
// a Series or a NumPy bool); op is Py_LT, Py_LE, Py_EQ, Py_NE, Py_GT or Py_GE.
py::object rich_compare(py::handle a, py::handle b, int op);

// The interpreter's truth test of an object; its errors propagate (pandas
// refuses the truth of a several-element Series with ValueError).
bool truth(py::handle obj);

// `list(items)`: a new list of the items of any iterable, the items
// themselves shared; the interpreter's TypeError for anything else. A loop
// that runs the caller's code (a function, an estimator, a comparison, a
// signal handler) while it walks a list it was handed walks this copy, so
// that the code may extend, clear or replace the list without moving what
// the loop reads.
py::list list_copy(const py::handle& items);

// What list[item] takes from a list of `size` entries, read as the list
// reads it: an index (an int, a bool, any object with __index__) counts from
// the end when negative and takes one entry, at `start`; a slice takes
// `length` entries from `start` by `step`.
struct ListPick {
  Py_ssize_t start;
  Py_ssize_t step;
  Py_ssize_t length;
  bool slice;
};

// Raises the list's own errors: IndexError for an index past either end or
// beyond an index-sized integer, ValueError for a slice step of zero,
// TypeError for what is neither an index nor a slice, and an __index__'s
// own error as it raised it.
ListPick list_pick(py::handle item, Py_ssize_t size);

// The exact class name of an object (type(obj).__name__).
std::string type_name(py::handle obj);

// repr(obj) for a display that must not fail over one odd value: where the
// object's repr raises an ordinary exception (Exception and its subclasses,
// RecursionError included), "<unprintable T object>" as a traceback words it.
// KeyboardInterrupt and the other BaseExceptions still propagate.
py::str display_repr(py::handle obj);

// The kinds of object that run no code: exactly a str, an int, a float or a
// bool, or None; any other object (a subclass of one of them too) is Other.
// The hash, truth and text of an object of these kinds, its comparisons with
// another such object and its release run no code of the caller's and make
// no object that the collector tracks (a collection could run a finalizer),
// so a loop may hold it borrowed across them; and NumPy stores it in an
// object array as the one object it is.
enum class NoCodeKind { Other, Text, Int, Float, Bool, None };

// Which of them `o` is, its type compared with each kind in turn. A test that
// takes some of the kinds switches on the kind rather than asking
// runs_no_code first: the compiler merges a yes-or-no over the five into one
// test that makes every comparison, which a str (the common entry) would pay
// in full before the test of its own kind.
inline NoCodeKind no_code_kind(PyObject* o) {
  const PyTypeObject* const type = Py_TYPE(o);
  if (type == &PyUnicode_Type) return NoCodeKind::Text;
  if (type == &PyLong_Type) return NoCodeKind::Int;
  if (type == &PyFloat_Type) return NoCodeKind::Float;
  if (type == &PyBool_Type) return NoCodeKind::Bool;
  return o == Py_None ? NoCodeKind::None : NoCodeKind::Other;
}

// An object that runs no code (no_code_kind is no Other).
inline bool runs_no_code(PyObject* o) { return no_code_kind(o) != NoCodeKind::Other; }

// Whether `obj` is a NumPy ndarray itself, not an instance of a subclass
// (whose methods and array finalizer may be the caller's own).
bool is_exact_ndarray(py::handle obj);

// Missing-value markers whose comparisons run no code of their own: an exact
// list or tuple of objects that run no code (runs_no_code).
bool plain_markers(py::handle markers);

// NumPy's sorts, comparisons and reductions of an object array read its
// entries without holding them, so an entry whose comparison writes over the
// array frees entries still being read. An EntriesHeld is what a library
// call on a caller's `values` is handed (`values()`: the caller's object
// itself, so that the call is the caller's own, its class's methods and
// its layout included), and holds the entries that call reads for as long
// as it lives, in copies the package makes itself (`copies()`): one plain
// NumPy array of objects for each buffer of objects of the values (NumPy's
// own copy, which owns a reference to each entry):
// - a NumPy array (or subclass) whose dtype holds objects: its buffer;
// - a pandas frame or series: the buffer of each of its blocks, or of its
//   arrays, whose dtype holds objects, and of each array of pandas' own
//   that keeps its values in such a buffer (the `string` dtype's), read
//   from the frame's data manager (its blocks or arrays a list or tuple,
//   whatever the manager answers; a manager that answers anything else, or
//   an item that is no array, is refused with a TypeError naming what it
//   answered, as nothing here knows how the call would read it);
// - a pandas index, or an array of pandas' own, of such a buffer: that
//   buffer;
// - an extension array of another library (alone, or a column of a frame
//   or series: one whose class is not, and does not derive from, a class of
//   `pandas.arrays`), a table of another library (a dtype per column, no
//   dtype of its own), or anything else whose dtype holds objects: its own
//   `copy()`, all that is known of it;
// - anything else: nothing to hold.
// Everything is read as the library's code reads it, through the caller's
// own lookups (its `__getattribute__`, its properties), and all of it before
// the first copy. Then, running nothing of the caller's and allocating
// nothing the collector tracks, what was read is checked, where it can be
// read again without running code, and copied: the copies are of the values
// as they stood at one moment. A take whose reads changed meanwhile is made
// again; values still changing after a few takes are refused (RuntimeError).
// What it cannot promise: a read that ran the caller's code (a property, a
// `__getattribute__` of its own) is not read again, so an attribute that
// answers otherwise at each reading (pandas itself reads a frame's `_mgr`
// several times) may hand the call what the hold did not read; and another
// library's extension array is trusted to copy its entries in its `copy()`,
// as pandas requires of one.
// The collector is left as the program set it.
// The values are handed out only by an EntriesHeld that lives on (a named
// one, or one a container keeps): `entries_held(x).values()` does not
// compile, since the hold would end before the call begins.
class EntriesHeld {
 public:
  explicit EntriesHeld(const py::object& values);

  const py::object& values() const& { return values_; }
  const py::object& values() const&& = delete;
  // What holds the entries (empty where nothing needs holding).
  const std::vector<py::object>& copies() const& { return copies_; }

  // Hands `derived` (a view or reshaping of the values, which reads the same
  // entries) in their place; the hold stays as it is.
  void hand_instead(py::object derived) { values_ = std::move(derived); }

 private:
  py::object values_;
  std::vector<py::object> copies_;
};

inline EntriesHeld entries_held(const py::object& values) { return EntriesHeld(values); }

// `values` itself, or for a NumPy array whose dtype is byte-swapped, a copy
// in native byte order (same kind, same values); for a pandas series of such
// a dtype its copy in native order, and for a pandas frame with such columns
// a shallow copy whose swapped columns are native copies. What the library
// hands to pandas of a caller's column, array or frame: pandas 1.5 reads the
// buffer of a byte-swapped datetime64 or timedelta64 array as if it were
// native (its null test finds no NaT where NaT is, and finds one where a
// value's swapped bytes spell it), and builds no series, index or frame of
// one in nanoseconds at all, while a column's answers may not depend on its
// byte order.
py::object native_byte_order(const py::object& values);

// Whether `dtype` is a NumPy dtype whose entries (a field's, a subarray's)
// are stored in the byte order this machine does not use: NumPy's
// `not dtype.isnative`, read from the dtype's own byte order where that tells
// it (every dtype but a structured or subarray one). Anything else, pandas'
// own dtypes among them, is no byte-swapped dtype.
bool is_byte_swapped(py::handle dtype);

// `dtype` in native byte order: a byte-swapped NumPy dtype's twin
// (`dtype.newbyteorder("=")`, the same kind and width), any other `dtype`
// itself.
py::object native_dtype(const py::object& dtype);

}  // namespace ql
