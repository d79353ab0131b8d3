#include "utils/prep_kernels/fixed_shape_texts.hpp"

#include <cmath>
#include <cstdint>

#include "common/interpreter_compat.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/unique_engine.hpp"

namespace ql::prep_kernels {

namespace {

constexpr size_t kMinItems = 4096;   // below this the general route is as quick
constexpr Py_ssize_t kMaxLength = 40;
constexpr int kMaxDigits = 18;       // the digits fit one 64-bit number

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The shape of the first text: its length and its non-digit characters.
struct Shape {
  Py_ssize_t length = 0;
  unsigned char chars[kMaxLength] = {0};
  bool digit[kMaxLength] = {false};

  bool of(PyObject* s) {
    if (PyUnicode_KIND(s) != PyUnicode_1BYTE_KIND) return false;
    length = PyUnicode_GET_LENGTH(s);
    if (length < 1 || length > kMaxLength) return false;
    const unsigned char* d = static_cast<const unsigned char*>(PyUnicode_DATA(s));
    int digits = 0;
    for (Py_ssize_t k = 0; k < length; ++k) {
      chars[k] = d[k];
      digit[k] = is_digit(d[k]);
      digits += digit[k];
    }
    return digits >= 1 && digits <= kMaxDigits;
  }

  // The text's digits as one number, when the text has this shape.
  bool key(PyObject* s, std::uint64_t& out) const {
    if (PyUnicode_KIND(s) != PyUnicode_1BYTE_KIND || PyUnicode_GET_LENGTH(s) != length) return false;
    const unsigned char* d = static_cast<const unsigned char*>(PyUnicode_DATA(s));
    std::uint64_t v = 0;
    for (Py_ssize_t k = 0; k < length; ++k) {
      if (digit[k]) {
        if (!is_digit(d[k])) return false;
        v = v * 10 + static_cast<std::uint64_t>(d[k] - '0');
      } else if (d[k] != chars[k]) {
        return false;
      }
    }
    out = v;
    return true;
  }
};

// Code-point order of two texts, a shorter text first among equal beginnings.
bool text_less(PyObject* a, PyObject* b) {
  const Py_ssize_t na = PyUnicode_GET_LENGTH(a), nb = PyUnicode_GET_LENGTH(b);
  const int ka = PyUnicode_KIND(a), kb = PyUnicode_KIND(b);
  const void* da = PyUnicode_DATA(a);
  const void* db = PyUnicode_DATA(b);
  const Py_ssize_t m = na < nb ? na : nb;
  for (Py_ssize_t k = 0; k < m; ++k) {
    const Py_UCS4 ca = PyUnicode_READ(ka, da, k), cb = PyUnicode_READ(kb, db, k);
    if (ca != cb) return ca < cb;
  }
  return na < nb;
}

bool is_null_entry(PyObject* o) {
  return o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)));
}

}  // namespace

bool group_fixed_shape_texts(const std::vector<PyObject*>& items, bool want_inverse, bool allow_nulls,
                             distinct::Groups& out, std::vector<PyObject*>* sorted_reps) {
  const size_t n = items.size();
  if (n < kMinItems) return false;
  Shape shape;
  bool found = false;
  for (PyObject* o : items) {
    if (PyUnicode_CheckExact(o)) {
      if (compat::text_ready(o) < 0) return false;
      found = shape.of(o);
      break;
    }
    if (!(allow_nulls && is_null_entry(o))) return false;
  }
  if (!found) return false;

  // Entries of the shape, by their numbers; the others kept aside.
  std::vector<std::uint64_t> keys;
  std::vector<std::int64_t> pos;
  std::vector<std::int64_t> others, nulls;
  keys.reserve(n);
  pos.reserve(n);
  const size_t others_limit = n / 4;
  // The texts lie scattered in memory: each is fetched a few entries ahead.
  constexpr size_t kAhead = 12;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      const char* ahead = reinterpret_cast<const char*>(items[i + kAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    PyObject* o = items[i];
    if (!PyUnicode_CheckExact(o)) {
      if (allow_nulls && is_null_entry(o)) {
        nulls.push_back(static_cast<std::int64_t>(i));
        continue;
      }
      return false;
    }
    std::uint64_t k;
    if (shape.key(o, k)) {
      keys.push_back(k);
      pos.push_back(static_cast<std::int64_t>(i));
    } else {
      others.push_back(static_cast<std::int64_t>(i));
      if (others.size() > others_limit) return false;
    }
  }
  distinct::radix_sort(keys, pos);  // stable: each run starts at its first occurrence

  // Groups of the shaped texts, in order.
  std::vector<std::int64_t> a_rep, a_count, a_of_entry;  // a_of_entry: per sorted entry, its group
  a_of_entry.resize(keys.size());
  for (size_t i = 0; i < keys.size();) {
    size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) a_of_entry[j++] = static_cast<std::int64_t>(a_rep.size());
    a_rep.push_back(pos[i]);
    a_count.push_back(static_cast<std::int64_t>(j - i));
    i = j;
  }
  // Groups of the other texts, the general way.
  distinct::Groups b;
  std::vector<PyObject*> b_reps;
  std::vector<PyObject*> other_items;
  other_items.reserve(others.size());
  for (std::int64_t i : others) other_items.push_back(items[static_cast<size_t>(i)]);
  if (!other_items.empty() && !group_texts(other_items, want_inverse, false, b, &b_reps)) return false;

  // The two ordered lists merged; a shaped text never equals another one.
  const size_t na = a_rep.size(), nb = b.rep.size();
  out = distinct::Groups();
  out.rep.reserve(na + nb);
  out.counts.reserve(na + nb);
  if (sorted_reps) sorted_reps->clear();
  std::vector<std::int64_t> a_rank(na), b_rank(nb);
  size_t ia = 0, ib = 0;
  while (ia < na || ib < nb) {
    const bool take_a =
        ib == nb || (ia < na && text_less(items[static_cast<size_t>(a_rep[ia])], b_reps[ib]));
    const std::int64_t rank = static_cast<std::int64_t>(out.rep.size());
    if (take_a) {
      a_rank[ia] = rank;
      out.rep.push_back(a_rep[ia]);
      out.counts.push_back(a_count[ia]);
      if (sorted_reps) sorted_reps->push_back(items[static_cast<size_t>(a_rep[ia])]);
      ++ia;
    } else {
      b_rank[ib] = rank;
      out.rep.push_back(others[static_cast<size_t>(b.rep[ib])]);
      out.counts.push_back(b.counts[ib]);
      if (sorted_reps) sorted_reps->push_back(b_reps[ib]);
      ++ib;
    }
  }
  if (want_inverse) {
    out.inverse.assign(n, 0);
    for (std::int64_t i : nulls) out.inverse[static_cast<size_t>(i)] = -1;
    for (size_t k = 0; k < pos.size(); ++k)
      out.inverse[static_cast<size_t>(pos[k])] = a_rank[static_cast<size_t>(a_of_entry[k])];
    for (size_t k = 0; k < others.size(); ++k)
      out.inverse[static_cast<size_t>(others[k])] = b_rank[static_cast<size_t>(b.inverse[k])];
  }
  return true;
}

}  // namespace ql::prep_kernels
