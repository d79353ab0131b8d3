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

// obj.name as object.__getattribute__ finds it: through the type's
// descriptors and the instance's own dict, never through an override of
// __getattribute__ or __getattr__ of obj's class. A new reference; nullptr
// with no error set when obj has no such attribute (no AttributeError is
// made), nullptr with the error set when a descriptor raised.
inline PyObject* generic_attribute(PyObject* obj, PyObject* name) {
  return _PyObject_GenericGetAttrWithDict(obj, name, nullptr, /*suppress=*/1);
}

// obj.name through obj's own lookup (its class's __getattribute__ and
// __getattr__ run): 1 with a new reference in `*found`, 0 when obj has no
// such attribute (no AttributeError is made where the lookup is the
// generic one), -1 with the error set when the lookup raised another.
inline int lookup_attribute(PyObject* obj, PyObject* name, PyObject** found) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyObject_GetOptionalAttr(obj, name, found);
#else
  return _PyObject_LookupAttr(obj, name, found);
#endif
}

// What the lookup of `name` on `type` and the classes it derives from finds
// (an attribute, a method, a descriptor), borrowed; nullptr when none defines
// it. The type's own lookup, which runs no code.
inline PyObject* type_lookup(PyTypeObject* type, PyObject* name) { return _PyType_Lookup(type, name); }

// Where an exact int lies among the 64-bit integers: within a long long
// (its value in `signed_value`), in [2^63, 2^64) (its value in
// `unsigned_value`), or further out. Ints of up to three digits are read from
// their digits; the public calls serve the rest, and other builds, without
// the error a conversion out of range would set. This is the one reader of
// an int's digits (small_long_value, long_value and the membership tables
// read through it).
enum class LongRange { kSigned, kUnsigned, kWider };
// The public calls' reading, for the ints long_range does not read from
// their digits: out of line, and returning its values rather than writing
// through the caller's, so that a loop over ints keeps them in registers
// (written through, or inline, a loop over small ints took a tenth longer).
struct LongRead {
  LongRange range;
  long long signed_value;
  unsigned long long unsigned_value;
};
LongRead long_range_by_calls(PyObject* o);
inline LongRange long_range(PyObject* o, long long& signed_value, unsigned long long& unsigned_value) {
#if PY_VERSION_HEX < 0x030C0000 && PYLONG_BITS_IN_DIGIT == 30
  const Py_ssize_t size = Py_SIZE(o);
  const digit* d = reinterpret_cast<PyLongObject*>(o)->ob_digit;
  if (size >= -1 && size <= 1) {
    // One digit, the bulk of the ints a column holds, read without a branch
    // on its sign, which a column of ints either side of zero mispredicts
    // half the time: every int holds at least one digit, so 0 * digit is 0
    // for zero too. The mask tells the compiler what a digit holds, so that
    // a caller's test of the value's range (small_long_value) folds away.
    signed_value = static_cast<long long>(size) * static_cast<long long>(d[0] & PyLong_MASK);
    return LongRange::kSigned;
  }
  if (size >= -3 && size <= 3) {
    const Py_ssize_t n = size < 0 ? -size : size;
    // Three digits hold 90 bits: past 64 when the top one does past its 4.
    if (n == 3 && (d[2] >> (64 - 2 * PyLong_SHIFT)) != 0) return LongRange::kWider;
    unsigned long long magnitude = 0;
    for (Py_ssize_t k = n; k-- > 0;) magnitude = (magnitude << PyLong_SHIFT) | d[k];
    if (size >= 0) {
      if (magnitude >> 63) {
        unsigned_value = magnitude;
        return LongRange::kUnsigned;
      }
      signed_value = static_cast<long long>(magnitude);
      return LongRange::kSigned;
    }
    if (magnitude > (1ULL << 63)) return LongRange::kWider;
    signed_value = static_cast<long long>(0 - magnitude);
    return LongRange::kSigned;
  }
#endif
  const LongRead read = long_range_by_calls(o);
  signed_value = read.signed_value;
  unsigned_value = read.unsigned_value;
  return read.range;
}

// The value of an exact int, or a flag, when it fits in a long long (false when
// it does not), read as long_range reads it.
inline bool long_value(PyObject* o, long long& out) {
  unsigned long long wide = 0;
  return long_range(o, out, wide) == LongRange::kSigned;
}

// The value of an exact int below 2^30 in magnitude (one digit of the
// interpreter's), the bulk of the ints a column holds, read as long_range
// reads it; false for any other object.
inline bool small_long_value(PyObject* o, long long& out) {
  constexpr long long kSmall = 1LL << 30;
  return PyLong_CheckExact(o) && long_value(o, out) && out > -kSmall && out < kSmall;
}

// --- private attributes of the standard library ----------------------------------

namespace pool_detail {

// One owned reference, dropped when it goes out of scope.
struct Ref {
  PyObject* p = nullptr;
  Ref() = default;
  explicit Ref(PyObject* o) : p(o) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p); }
  explicit operator bool() const { return p != nullptr; }
};

// obj.name into `out`: 1 when found, 0 when obj has no such attribute (no
// exception set), -1 with an exception set on failure.
inline int optional_attr(PyObject* obj, const char* name, Ref& out) {
  Ref key(PyUnicode_FromString(name));
  if (!key) return -1;
  PyObject* value = nullptr;
  const int found = _PyObject_LookupAttr(obj, key.p, &value);
  Py_XDECREF(out.p);
  out.p = value;
  return found;
}

// obj.method(), its result dropped; -1 with an exception set on failure.
inline int call_method(PyObject* obj, const char* method) {
  Ref r(PyObject_CallMethod(obj, method, nullptr));
  return r ? 0 : -1;
}

// obj.method(arg), its result dropped; -1 with an exception set on failure.
inline int call_method_with(PyObject* obj, const char* method, PyObject* arg) {
  Ref r(PyObject_CallMethod(obj, method, "O", arg));
  return r ? 0 : -1;
}

// multiprocessing.pool.TERMINATE, the state that stops a pool's threads.
inline PyObject* terminate_state() {
  Ref module(PyImport_ImportModule("multiprocessing.pool"));
  return module ? PyObject_GetAttrString(module.p, "TERMINATE") : nullptr;
}

// Frees a multiprocessing lock that no other live process holds: taken at
// once if it is free, else released for the dead process holding it, unless
// a thread of this process holds it (its `_semlock` counts the takings of
// this process's threads, `_count()`) and lets go by itself.
inline int free_lock(PyObject* lock) {
  Ref got(PyObject_CallMethod(lock, "acquire", "O", Py_False));
  if (!got) return -1;
  if (got.p == Py_False) {
    Ref semlock(PyObject_GetAttrString(lock, "_semlock"));
    Ref count(semlock ? PyObject_CallMethod(semlock.p, "_count", nullptr) : nullptr);
    if (!count) return -1;
    const int ours = PyObject_IsTrue(count.p);
    if (ours != 0) return ours < 0 ? -1 : 0;
  }
  return call_method(lock, "release");
}

// 1 when `pool` is a multiprocessing.pool.ThreadPool, whose workers are
// threads of this process; 0 when it is not; -1 with an exception set.
inline int is_thread_pool(PyObject* pool) {
  Ref module(PyImport_ImportModule("multiprocessing.pool"));
  Ref thread_pool(module ? PyObject_GetAttrString(module.p, "ThreadPool") : nullptr);
  return thread_pool ? PyObject_IsInstance(pool, thread_pool.p) : -1;
}

// Points a pipe end's descriptor at the null device (os.dup2), so that the
// pipe end this process held is closed under whoever still uses the
// descriptor: with no other process holding it, a writer on the other end
// gets EPIPE and a reader end-of-file, and later use of the descriptor
// reads nothing and writes into nothing instead of failing.
inline int point_at_null_device(PyObject* connection) {
  Ref fd(PyObject_CallMethod(connection, "fileno", nullptr));
  if (!fd) return -1;
  Ref os(PyImport_ImportModule("os"));
  if (!os) return -1;
  Ref device(PyObject_GetAttrString(os.p, "devnull"));
  Ref mode(device ? PyObject_GetAttrString(os.p, "O_RDWR") : nullptr);
  Ref null_fd(mode ? PyObject_CallMethod(os.p, "open", "OO", device.p, mode.p) : nullptr);
  if (!null_fd) return -1;
  Ref dup(PyObject_CallMethod(os.p, "dup2", "OOO", null_fd.p, fd.p, Py_False));
  if (!dup) {
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    Ref closed(PyObject_CallMethod(os.p, "close", "O", null_fd.p));
    if (!closed) PyErr_Clear();
    PyErr_Restore(type, value, trace);
    return -1;
  }
  return pool_detail::call_method_with(os.p, "close", null_fd.p);
}

}  // namespace pool_detail

// Every private name of the standard process pool (and of its threads, queues
// and locks) that the calls below read or write, as a path from the pool. The
// calls treat a missing one as "not the standard pool" and leave the pool
// alone, so a Python whose pool renamed one would lose the teardown without a
// word; pool_check_private_names says so instead.
inline constexpr const char* kPoolPrivatePaths[] = {
    "_maxtasksperchild", "_pool", "_worker_handler", "_worker_handler._state", "_change_notifier",
    "_task_handler", "_task_handler._state", "_result_handler", "_cache", "_inqueue", "_inqueue._reader",
    "_inqueue._rlock", "_inqueue._rlock._semlock", "_inqueue._rlock._semlock._count", "_outqueue",
    "_outqueue._writer", "_outqueue._wlock", "_outqueue._wlock._semlock", "_outqueue._wlock._semlock._count",
};

// Checks, on a pool just made, that every path above is there: 0 when it is,
// or when the pool is no standard process pool (a thread pool, a stand-in)
// and the calls below leave it alone anyway; -1 with a RuntimeError that
// names the first missing path otherwise. A lock that is None (the result
// queue's write lock on some platforms) ends its path.
inline int pool_check_private_names(PyObject* pool) {
  using pool_detail::Ref;
  Ref module(PyImport_ImportModule("multiprocessing.pool"));
  Ref process_pool(module ? PyObject_GetAttrString(module.p, "Pool") : nullptr);
  if (!process_pool) return -1;
  const int is_pool = PyObject_IsInstance(pool, process_pool.p);
  if (is_pool <= 0) return is_pool;
  const int threads = pool_detail::is_thread_pool(pool);
  if (threads != 0) return threads < 0 ? -1 : 0;
  for (const char* path : kPoolPrivatePaths) {
    Ref at(Py_NewRef(pool));
    for (const char *name = path, *end; at.p != Py_None; name = end + 1) {
      end = name;
      while (*end && *end != '.') ++end;
      Ref key(PyUnicode_FromStringAndSize(name, end - name));
      if (!key) return -1;
      PyObject* next = nullptr;
      const int found = _PyObject_LookupAttr(at.p, key.p, &next);
      if (found < 0) return -1;
      if (found == 0) {
        PyErr_Format(PyExc_RuntimeError,
                     "the pool teardown needs pool.%s, which this Python's multiprocessing.pool.Pool does "
                     "not have",
                     path);
        return -1;
      }
      Py_SETREF(at.p, next);
      if (!*end) break;
    }
  }
  return 0;
}

// The worker processes a multiprocessing pool runs now, as a new list (new
// reference); an empty list when the pool is not the standard library's, is
// a thread pool (its workers are threads of this process, which cannot be
// killed from outside and have no sentinel to wait on) or retires its
// workers after a number of tasks (an exit is then no sign of trouble);
// nullptr with an exception set on failure. The standard pool keeps them in
// `_pool`, and when one dies it joins it and starts a replacement, silently
// dropping the task the dead one was running: a caller that holds on to the
// processes it started with can tell that this happened.
inline PyObject* pool_worker_processes(PyObject* pool) {
  using pool_detail::Ref;
  const int threads = pool_detail::is_thread_pool(pool);
  if (threads < 0) return nullptr;
  if (threads) return PyList_New(0);
  Ref limit;
  const int has_limit = pool_detail::optional_attr(pool, "_maxtasksperchild", limit);
  if (has_limit < 0) return nullptr;
  const bool retires = has_limit == 1 && limit.p != Py_None;
  Ref workers;
  const int has_workers = retires ? 0 : pool_detail::optional_attr(pool, "_pool", workers);
  if (has_workers < 0) return nullptr;
  if (has_workers == 0 || !PyList_Check(workers.p)) return PyList_New(0);
  return PyList_GetSlice(workers.p, 0, PyList_GET_SIZE(workers.p));
}

// The standard pool's terminate() cannot end a pool whose worker died holding
// one of the pool's locks or in the middle of a message, and its own SIGTERM
// makes such workers: an idle worker holds the task queue's read lock
// (`_inqueue._rlock`) while it waits for a task, and terminate() takes that
// lock first; a worker sending a result holds the result queue's write lock
// (`_outqueue._wlock`), which the thread handing out tasks (`_task_handler`)
// takes to send its last message, and terminate() waits for that thread; that
// thread may also be writing a large task into a pipe no worker reads any
// more; and the thread reading results (`_result_handler`) waits for the rest
// of a message whose sender died. The two calls below take a pool apart so
// that nothing is left to wait on a dead process; any pool that is not the
// standard library's is left alone (they return 0).

// Stops the pool's thread that replaces workers that die (`_worker_handler`)
// and waits for it, as terminate() does first (its `_state`, woken through
// `_change_notifier`): from then on the pool's workers are the ones it has.
// -1 with an exception set on failure.
inline int pool_stop_replacing_workers(PyObject* pool) {
  using pool_detail::Ref;
  Ref handler, notifier;
  int found = pool_detail::optional_attr(pool, "_worker_handler", handler);
  if (found == 1) found = pool_detail::optional_attr(pool, "_change_notifier", notifier);
  if (found <= 0) return found;
  Ref state(pool_detail::terminate_state());
  if (!state || PyObject_SetAttrString(handler.p, "_state", state.p) < 0) return -1;
  if (pool_detail::call_method_with(notifier.p, "put", Py_None) < 0) return -1;
  return pool_detail::call_method(handler.p, "join");
}

// Once every worker process of the pool is dead and reaped (after
// pool_stop_replacing_workers): stops the task thread from handing out more
// tasks; closes this process's read end of the task pipe and write end of the
// result pipe under the two threads, so that a write blocked on a full pipe
// fails and a read waiting for the rest of a message ends; frees the locks a
// dead worker may hold; waits for both threads; and forgets the tasks that
// will never be answered (`_cache`: terminate() refuses a pool with pending
// tasks and no thread reading results). terminate() and join() then wait on
// nothing. -1 with an exception set on failure.
inline int pool_release_after_workers_died(PyObject* pool) {
  using pool_detail::Ref;
  Ref inqueue, outqueue, tasks, results, cache, reader, writer, rlock, wlock;
  const char* names[] = {"_inqueue", "_outqueue", "_task_handler", "_result_handler", "_cache"};
  Ref* parts[] = {&inqueue, &outqueue, &tasks, &results, &cache};
  for (int i = 0; i < 5; ++i) {
    const int found = pool_detail::optional_attr(pool, names[i], *parts[i]);
    if (found <= 0) return found;
  }
  if (pool_detail::optional_attr(inqueue.p, "_reader", reader) <= 0 ||
      pool_detail::optional_attr(inqueue.p, "_rlock", rlock) <= 0 ||
      pool_detail::optional_attr(outqueue.p, "_writer", writer) <= 0 ||
      pool_detail::optional_attr(outqueue.p, "_wlock", wlock) <= 0)
    return PyErr_Occurred() ? -1 : 0;
  Ref state(pool_detail::terminate_state());
  if (!state || PyObject_SetAttrString(tasks.p, "_state", state.p) < 0) return -1;
  if (pool_detail::point_at_null_device(reader.p) < 0 || pool_detail::point_at_null_device(writer.p) < 0)
    return -1;
  // The task thread takes the result queue's write lock to send its last
  // message; nothing else in this process takes either lock before terminate().
  if (pool_detail::free_lock(rlock.p) < 0 || (wlock.p != Py_None && pool_detail::free_lock(wlock.p) < 0))
    return -1;
  if (pool_detail::call_method(tasks.p, "join") < 0 || pool_detail::call_method(results.p, "join") < 0)
    return -1;
  return pool_detail::call_method(cache.p, "clear");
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
