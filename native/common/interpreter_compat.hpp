// Everything here depends on one interpreter version and is looked at again on
// every Python upgrade: the private C API calls the package makes, the private
// attributes of standard-library objects it reads, and the interpreter's own
// error messages it repeats word for word (so that a native function fails as
// the Python code it stands for would).
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ql::compat {

// --- private or deprecated C API -----------------------------------------------

// The next entry of a set with the hash the set keeps for it (borrowed key).
// Returns false past the last entry. The set must not change meanwhile.
inline bool set_next_entry(PyObject* set, Py_ssize_t* pos, PyObject** key, Py_hash_t* hash) {
  return _PySet_NextEntry(set, pos, key, hash) != 0;
}

// The slots of a set's hash table: how many there are, and the key a slot
// holds (null when it is empty, the set's dummy when its key was removed;
// borrowed). The slot of a key handed out by set_next_entry is the position
// it moved to, less one.
inline std::size_t set_slot_count(PyObject* set) {
  return static_cast<std::size_t>(reinterpret_cast<PySetObject*>(set)->mask) + 1;
}
inline PyObject* set_slot_key(PyObject* set, std::size_t slot) {
  return reinterpret_cast<PySetObject*>(set)->table[slot].key;
}

// int.from_bytes(bytes, "big"), unsigned, as a new reference (nullptr on error).
inline PyObject* long_from_big_endian(const unsigned char* bytes, std::size_t n) {
  return _PyLong_FromByteArray(bytes, n, /*little_endian=*/0, /*is_signed=*/0);
}

// The number of bits of |value| for an int (value.bit_length()); (size_t)-1 on error.
inline std::size_t long_bit_length(PyObject* value) { return _PyLong_NumBits(value); }

// A text's hash as str.__hash__ gives it, read from the object when it was
// computed before (the hash cache every str keeps).
inline Py_hash_t text_hash(PyObject* s) {
  const Py_hash_t h = reinterpret_cast<PyASCIIObject*>(s)->hash;
  return h != -1 ? h : PyObject_Hash(s);
}

// Makes a text's code units readable through PyUnicode_DATA/KIND (a no-op
// since texts are always ready, kept while the interpreter still has the call).
// Returns -1 with an exception set on failure.
inline int text_ready(PyObject* s) {
#if PY_VERSION_HEX < 0x030C0000
  return PyUnicode_READY(s);
#else
  (void)s;
  return 0;
#endif
}

// The value of an exact int, or a flag, when it fits in a long long (false when
// it does not). Ints of up to two digits, nearly all of them, are read from
// their digits; the public call serves the rest.
inline bool long_value(PyObject* o, long long& out) {
#if PY_VERSION_HEX < 0x030C0000 && PYLONG_BITS_IN_DIGIT == 30
  const Py_ssize_t size = Py_SIZE(o);
  const digit* d = reinterpret_cast<PyLongObject*>(o)->ob_digit;
  if (size >= -2 && size <= 2) {
    long long magnitude = 0;
    if (size != 0) magnitude = d[0];
    if (size == 2 || size == -2) magnitude |= static_cast<long long>(d[1]) << PyLong_SHIFT;
    out = size < 0 ? -magnitude : magnitude;
    return true;
  }
#endif
  int overflow = 0;
  out = PyLong_AsLongLongAndOverflow(o, &overflow);
  return overflow == 0;
}

// The value of an exact int of at most one digit (below 2^30 in magnitude),
// the bulk of the ints a column holds; false for any other object.
inline bool small_long_value(PyObject* o, long long& out) {
#if PY_VERSION_HEX < 0x030C0000 && PYLONG_BITS_IN_DIGIT == 30
  if (Py_TYPE(o) != &PyLong_Type) return false;
  const Py_ssize_t size = Py_SIZE(o);
  if (size < -1 || size > 1) return false;
  // Every int holds at least one digit, so 0 * digit is 0 for zero too.
  out = static_cast<long long>(size) * static_cast<long long>(reinterpret_cast<PyLongObject*>(o)->ob_digit[0]);
  return true;
#else
  (void)o;
  (void)out;
  return false;
#endif
}

// --- private attributes of the standard library ----------------------------------

// The worker processes a multiprocessing pool runs now, as a new list (new
// reference); an empty list when the pool is not the standard library's or
// retires its workers after a number of tasks (an exit is then no sign of
// trouble); nullptr with an exception set on failure. The standard pool keeps
// them in `_pool`, and when one dies it joins it and starts a replacement,
// silently dropping the task the dead one was running: a caller that holds on
// to the processes it started with can tell that this happened.
inline PyObject* pool_worker_processes(PyObject* pool) {
  auto optional_attr = [pool](const char* name, PyObject** out) {
    PyObject* key = PyUnicode_FromString(name);
    if (!key) return -1;
    const int found = _PyObject_LookupAttr(pool, key, out);
    Py_DECREF(key);
    return found;
  };
  PyObject* limit = nullptr;
  const int has_limit = optional_attr("_maxtasksperchild", &limit);
  if (has_limit < 0) return nullptr;
  const bool retires = has_limit == 1 && limit != Py_None;
  Py_XDECREF(limit);
  PyObject* workers = nullptr;
  const int has_workers = retires ? 0 : optional_attr("_pool", &workers);
  if (has_workers < 0) return nullptr;
  if (has_workers == 0 || !PyList_Check(workers)) {
    Py_XDECREF(workers);
    return PyList_New(0);
  }
  PyObject* copy = PyList_GetSlice(workers, 0, PyList_GET_SIZE(workers));
  Py_DECREF(workers);
  return copy;
}

// --- the interpreter's messages ---------------------------------------------------

// A call's argument errors, as a Python function with the same parameters
// reports them (`qualname` is the function's __qualname__).
std::string too_many_positional(const std::string& qualname, std::size_t takes_at_least,
                                std::size_t takes_at_most, bool has_defaults, std::size_t given,
                                std::size_t keyword_only_given);
std::string unexpected_keyword(const std::string& qualname, const std::string& keyword);
std::string multiple_values(const std::string& qualname, const std::string& keyword);
// kind: "positional" or "keyword-only".
std::string missing_arguments(const std::string& qualname, const char* kind,
                              const std::vector<std::string>& names);

// NameError of a global looked up by a running function.
std::string name_not_defined(const std::string& name);
// ImportError of `from module import name`; `where` is the module's file or "unknown location".
std::string cannot_import_name(const std::string& name, const std::string& module, const std::string& where);
// IndexError of list[i] and list[i] = v.
inline const char* list_index_out_of_range() { return "list index out of range"; }
inline const char* list_assignment_index_out_of_range() { return "list assignment index out of range"; }
// TypeError of list[x] for an x that is no index.
std::string list_indices_type(const std::string& type_name);
// TypeError of `a, b = x` for an x that cannot be iterated.
std::string cannot_unpack(const std::string& type_name);
// TypeError of iterating over an object of the named type.
std::string not_iterable(const std::string& type_name);
// Part of the TypeError of an ordering comparison between unorderable types,
// "'<' not supported between instances of 'str' and 'int'".
inline const char* not_supported_between() { return "not supported between instances of"; }

}  // namespace ql::compat
