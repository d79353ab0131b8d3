// get_unique_values: the distinct values of a column, the listed values left
// out, with NumPy's unique order, indices and counts; a column mixing texts
// with values that cannot be ordered against texts is compared as text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "common/text_rules.hpp"
#include "kernels/distinct_numbers.hpp"
#include "kernels/distinct_values.hpp"
#include "kernels/float_split.hpp"
#include "kernels/seeded_hash.hpp"
#include "utils/prep_kernels/fixed_shape_texts.hpp"
#include "utils/prep_kernels/kernels.hpp"
#include "utils/prep_kernels/objsort.hpp"
#include "utils/prep_kernels/pk_common.hpp"
#include "utils/prep_kernels/plain_number.hpp"
#include "utils/prep_kernels/set_membership.hpp"
#include "utils/prep_kernels/unique_engine.hpp"

// The plain kernels, under the names this module uses for them.
namespace ql::prep_kernels {
namespace distinct = ql::kernels::distinct;
}  // namespace ql::prep_kernels

namespace ql::prep_kernels {

namespace {

using distinct::Groups;

// Positions in the view of the entries taken (all, or those kept).
std::vector<std::int64_t> taken_positions(const View& v, const std::vector<std::uint8_t>* keep) {
  std::vector<std::int64_t> pos;
  pos.reserve(static_cast<size_t>(v.shape[0]));
  for (std::ptrdiff_t i = 0; i < v.shape[0]; ++i)
    if (!keep || (*keep)[static_cast<size_t>(i)]) pos.push_back(i);
  return pos;
}

// NumPy's unique of a text column compares code points; equal texts are
// equal objects for our purpose (the one kept is the first met).
struct StrGroups {
  static bool latin1_only(const std::vector<PyObject*>& s) {
    for (PyObject* o : s)
      if (PyUnicode_KIND(o) != PyUnicode_1BYTE_KIND) return false;
    return true;
  }
  // Bytes [from, from + 8) of a one-byte text as a big-endian number, zero padded.
  static std::uint64_t bytes8(PyObject* s, Py_ssize_t from) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const unsigned char* d = static_cast<const unsigned char*>(PyUnicode_DATA(s));
    std::uint64_t p = 0;
    for (Py_ssize_t k = from; k < from + 8; ++k) p = (p << 8) | (k < n ? d[k] : 0u);
    return p;
  }
  static std::uint64_t points3(PyObject* s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    const int kind = PyUnicode_KIND(s);
    const void* d = PyUnicode_DATA(s);
    std::uint64_t p = 0;
    for (int k = 0; k < 3; ++k) p = (p << 21) | (k < n ? PyUnicode_READ(kind, d, k) : 0u);
    return p;
  }
  static bool less(PyObject* a, PyObject* b) { return text_less(a, b); }
};

using compat::text_hash;

// The first 16 bytes of a one-byte text of at most 16 characters, kept in
// the hash table so most equality tests need not reach the group's text.
struct ShortText {
  std::int32_t length = -1;  // -1: not a short one-byte text
  std::uint64_t w0 = 0, w1 = 0;

  static ShortText of(PyObject* s) {
    ShortText t;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (PyUnicode_KIND(s) != PyUnicode_1BYTE_KIND || n > 16) return t;
    unsigned char buf[16] = {0};
    std::memcpy(buf, PyUnicode_DATA(s), static_cast<size_t>(n));
    std::memcpy(&t.w0, buf, 8);
    std::memcpy(&t.w1, buf + 8, 8);
    t.length = static_cast<std::int32_t>(n);
    return t;
  }
};

}  // namespace

bool group_texts(const std::vector<PyObject*>& items, bool want_inverse, bool allow_nulls, Groups& out,
                 std::vector<PyObject*>* sorted_reps) {
  if (group_fixed_shape_texts(items, want_inverse, allow_nulls, out, sorted_reps)) return true;
  const size_t n = items.size();
  struct Slot {
    std::uint64_t hash;   // the text's hash mixed with the process's seed
    std::int32_t group;   // -1: empty
    std::int32_t length;  // the short form of the group's text
    std::uint64_t w0, w1;
  };
  static_assert(sizeof(Slot) == 32, "two table slots per cache line");
  size_t cap = 1024;
  std::vector<Slot> table(cap, Slot{0, -1, -1, 0, 0});
  std::vector<std::int64_t> rep, counts, inverse;
  std::vector<PyObject*> reps;
  if (want_inverse) inverse.assign(n, 0);
  // The entries' objects and their table slots are scattered in memory: the
  // object of entry i + 2k is fetched early, and the slot of entry i + k once
  // that entry's hash can be read, so that entry i finds both at hand.
  constexpr size_t kAhead = 16;
  // Slots are found by the texts' hashes mixed with the process's seed: the
  // interpreter's own hash is computable wherever its seed is fixed.
  const kernels::SeededHash seeded;
  std::vector<Py_hash_t> hashes(n, -1);
  std::vector<std::uint64_t> keyed(n, 0);
  auto hash_at = [&](size_t j) {
    PyObject* o = items[j];
    if (!PyUnicode_CheckExact(o)) return;
    hashes[j] = text_hash(o);
    keyed[j] = seeded(static_cast<std::uint64_t>(hashes[j]));
  };
  for (size_t j = 0; j < std::min(n, kAhead); ++j) hash_at(j);
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) __builtin_prefetch(items[i + 2 * kAhead]);
    if (i + kAhead < n) {
      hash_at(i + kAhead);
      if (hashes[i + kAhead] != -1) __builtin_prefetch(&table[keyed[i + kAhead] & (cap - 1)]);
    }
    PyObject* s = items[i];
    if (!PyUnicode_CheckExact(s)) {
      if (allow_nulls && (s == Py_None || (PyFloat_CheckExact(s) && std::isnan(PyFloat_AS_DOUBLE(s))))) {
        if (want_inverse) inverse[i] = -1;
        continue;
      }
      return false;
    }
    if (hashes[i] == -1) throw py::error_already_set();
    const std::uint64_t h = keyed[i];
    const ShortText st = ShortText::of(s);
    size_t slot = h & (cap - 1);
    std::int64_t g;
    for (;;) {
      const Slot& t = table[slot];
      g = t.group;
      if (g < 0) break;
      if (t.hash == h) {
        if (st.length >= 0 || t.length >= 0) {
          // One of the two is short: equal exactly when the short forms are.
          if (st.length == t.length && st.w0 == t.w0 && st.w1 == t.w1) break;
        } else {
          PyObject* r = reps[static_cast<size_t>(g)];
          if (same_text(r, s)) break;
        }
      }
      slot = (slot + 1) & (cap - 1);
    }
    if (g < 0) {
      g = static_cast<std::int64_t>(rep.size());
      table[slot] = Slot{h, static_cast<std::int32_t>(g), st.length, st.w0, st.w1};
      rep.push_back(static_cast<std::int64_t>(i));
      reps.push_back(s);
      counts.push_back(1);
      if (rep.size() * 2 > cap) {
        std::vector<Slot> old;
        old.swap(table);
        cap *= 2;
        table.assign(cap, Slot{0, -1, -1, 0, 0});
        for (const Slot& t : old) {
          if (t.group < 0) continue;
          size_t k = t.hash & (cap - 1);
          while (table[k].group >= 0) k = (k + 1) & (cap - 1);
          table[k] = t;
        }
      }
    } else {
      ++counts[static_cast<size_t>(g)];
    }
    if (want_inverse) inverse[i] = g;
  }
  // Sorted by a prefix key first (16 bytes of one-byte texts, else three code
  // points), by the texts themselves among equal prefixes.
  const bool narrow = StrGroups::latin1_only(reps);
  // Radix-sorted on the first key, then each run of equal first keys sorted
  // on the second and on the texts.
  const size_t groups = rep.size();
  std::vector<std::uint64_t> first(groups), second(groups);
  std::vector<std::int64_t> order(groups);
  for (size_t g = 0; g < groups; ++g) {
    PyObject* r = reps[g];
    first[g] = narrow ? StrGroups::bytes8(r, 0) : StrGroups::points3(r);
    second[g] = narrow ? StrGroups::bytes8(r, 8) : 0;
    order[g] = static_cast<std::int64_t>(g);
  }
  std::vector<std::uint64_t> sorted_first(first);
  distinct::radix_sort(sorted_first, order);
  for (size_t i = 0; i < groups;) {
    size_t j = i + 1;
    while (j < groups && sorted_first[j] == sorted_first[i]) ++j;
    if (j - i > 1) {
      std::sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j),
                [&](std::int64_t x, std::int64_t y) {
                  const std::uint64_t bx = second[static_cast<size_t>(x)], by = second[static_cast<size_t>(y)];
                  if (bx != by) return bx < by;
                  return StrGroups::less(reps[static_cast<size_t>(x)], reps[static_cast<size_t>(y)]);
                });
    }
    i = j;
  }
  out = Groups();
  out.rep.resize(groups);
  out.counts.resize(groups);
  std::vector<std::int64_t> rank(groups);
  if (sorted_reps) sorted_reps->resize(groups);
  for (size_t k = 0; k < groups; ++k) {
    const size_t g = static_cast<size_t>(order[k]);
    out.rep[k] = rep[g];
    out.counts[k] = counts[g];
    rank[g] = static_cast<std::int64_t>(k);
    if (sorted_reps) (*sorted_reps)[k] = reps[g];
  }
  if (want_inverse) {
    for (auto& x : inverse)
      if (x >= 0) x = rank[static_cast<size_t>(x)];
    out.inverse.swap(inverse);
  }
  return true;
}

namespace {

// Which NaN NumPy's unique returns when it sorts the values in place (no
// index or inverse asked for) depends on the installed NumPy and the
// processor: its sort keeps each NaN as it is, or runs on vector units that
// write every NaN back as one NaN of their own (the plain quiet NaN, or one
// with a payload), once at least two values are sorted. NumPy tells which:
// its unique of a small column holding a NaN unlike either of those is
// asked once per float width, for two sizes and two such NaNs.
struct SortNan {
  enum Rule { Unknown, Keeps, Writes } rule = Unknown;
  std::uint64_t bits = 0;  // the NaN written back, as the width's raw bits
};

std::uint64_t float_bits(const char* p, int itemsize) {
  if (itemsize == 4) {
    std::uint32_t b;
    std::memcpy(&b, p, 4);
    return b;
  }
  std::uint64_t b;
  std::memcpy(&b, p, 8);
  return b;
}

void put_float_bits(char* p, int itemsize, std::uint64_t bits) {
  if (itemsize == 4) {
    const auto b = static_cast<std::uint32_t>(bits);
    std::memcpy(p, &b, 4);
  } else {
    std::memcpy(p, &bits, 8);
  }
}

SortNan probe_sort_nan(int itemsize) {
  // Negative NaNs with payloads: neither the plain quiet NaN nor a payload
  // that a vector sort writes back.
  const std::uint64_t given[2] = {itemsize == 4 ? 0xffc0beefULL : 0xfff800000000beefULL,
                                  itemsize == 4 ? 0xffc0cafeULL : 0xfff800000000cafeULL};
  SortNan out;
  bool first = true;
  for (std::uint64_t nan : given) {
    for (std::ptrdiff_t n : {2, 40}) {
      py::array a = new_array(itemsize == 4 ? "float32" : "float64", n);
      char* d = static_cast<char*>(a.mutable_data());
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (itemsize == 4) {
          const float x = static_cast<float>(n - i);
          std::memcpy(d + i * 4, &x, 4);
        } else {
          const double x = static_cast<double>(n - i);
          std::memcpy(d + i * 8, &x, 8);
        }
      }
      put_float_bits(d + (n / 2) * itemsize, itemsize, nan);
      py::object r = np().attr("unique")(a);
      View v;
      if (!view_of(r, v) || v.ndim != 1 || v.kind != 'f' || v.itemsize != itemsize || v.shape[0] != n) return {};
      const std::uint64_t got = float_bits(v.data + (n - 1) * v.strides[0], itemsize);
      SortNan seen;
      if (got == nan) seen.rule = SortNan::Keeps;
      else if (got != given[0] && got != given[1]) seen = {SortNan::Writes, got};
      else return {};
      if (!first && (seen.rule != out.rule || seen.bits != out.bits)) return {};
      out = seen;
      first = false;
    }
  }
  return out;
}

// NumPy's rule for the given float width (4 or 8), asked at the first use.
// Not a static local: the probe runs Python code (np.unique, or whatever
// stands in the module under that name), which may call back in here, from
// this thread or another. The width is marked before the probe runs, so such
// a call is told Unknown and takes NumPy's route instead of probing again;
// a probe that fails leaves the width to be asked again.
const SortNan& sort_nan(int itemsize) {
  enum State { kUnasked, kAsking, kKnown };
  static SortNan rules[2];
  static State state[2] = {kUnasked, kUnasked};
  static const SortNan unknown;
  const int w = itemsize == 4 ? 0 : 1;
  if (state[w] == kKnown) return rules[w];
  if (state[w] == kAsking) return unknown;
  state[w] = kAsking;
  try {
    rules[w] = probe_sort_nan(itemsize);
  } catch (...) {
    state[w] = kUnasked;
    throw;
  }
  state[w] = kKnown;
  return rules[w];
}

// Whether NumPy's unique sorts the values themselves in place (with an
// index or inverse asked for, it sorts their positions instead).
bool sorted_in_place(const UniqueRequest& req) { return !req.index && !req.inverse; }

// Appends one NaN group (all NaN entries, first occurrence as representative)
// after the ordered groups, as NumPy's unique collapses NaNs at the end.
// False when the NaNs differ in their bits and the representative would be
// NumPy's unstable choice.
bool append_nan_group(Groups& g, const std::vector<std::int64_t>& nan_pos, const std::vector<std::uint64_t>& nan_bits,
                      bool want_inverse, bool stable) {
  if (nan_pos.empty()) return true;
  for (std::uint64_t b : nan_bits)
    if (b != nan_bits[0] && !stable) return false;
  const std::int64_t rank = static_cast<std::int64_t>(g.rep.size());
  g.rep.push_back(nan_pos[0]);
  g.counts.push_back(static_cast<std::int64_t>(nan_pos.size()));
  if (want_inverse)
    for (std::int64_t p : nan_pos) g.inverse[static_cast<size_t>(p)] = rank;
  return true;
}

}  // namespace

UniqueOutcome unique_native(const View& v, const std::vector<std::uint8_t>* keep, const UniqueRequest& req,
                            Groups& groups, std::vector<std::int64_t>& taken, py::object& ordering_error) {
  if (v.ndim != 1) return UniqueOutcome::Fallback;
  const bool inv = req.inverse;
  // A mask made before Python code ran may no longer fit the column; the
  // interpreter's indexing refuses it.
  if (keep && keep->size() != static_cast<size_t>(v.shape[0])) return UniqueOutcome::Fallback;
  taken = taken_positions(v, keep);
  const size_t n = taken.size();
  switch (v.kind) {
    case 'b':
    case 'i': {
      if (v.itemsize > 8) return UniqueOutcome::Fallback;
      std::vector<std::int64_t> vals(n);
      for (size_t k = 0; k < n; ++k) {
        const std::ptrdiff_t i = taken[k];
        switch (v.itemsize) {
          case 1: vals[k] = v.kind == 'b' ? (v.at<std::uint8_t>(i) != 0) : v.at<std::int8_t>(i); break;
          case 2: vals[k] = v.at<std::int16_t>(i); break;
          case 4: vals[k] = v.at<std::int32_t>(i); break;
          default: vals[k] = v.at<std::int64_t>(i); break;
        }
      }
      distinct::group_ints(vals, inv, groups);
      return UniqueOutcome::Done;
    }
    case 'u': {
      if (v.itemsize > 8) return UniqueOutcome::Fallback;
      std::vector<std::uint64_t> vals(n);
      for (size_t k = 0; k < n; ++k) {
        const std::ptrdiff_t i = taken[k];
        switch (v.itemsize) {
          case 1: vals[k] = v.at<std::uint8_t>(i); break;
          case 2: vals[k] = v.at<std::uint16_t>(i); break;
          case 4: vals[k] = v.at<std::uint32_t>(i); break;
          default: vals[k] = v.at<std::uint64_t>(i); break;
        }
      }
      distinct::group_uints(vals, inv, groups);
      return UniqueOutcome::Done;
    }
    case 'f': {
      if (v.itemsize != 4 && v.itemsize != 8) return UniqueOutcome::Fallback;
      std::vector<double> vals;
      std::vector<std::int64_t> value_pos, nan_pos;
      std::vector<std::uint64_t> nan_bits;
      vals.reserve(n);
      value_pos.reserve(n);
      for (size_t k = 0; k < n; ++k) {
        const std::ptrdiff_t i = taken[k];
        const double d = v.itemsize == 4 ? static_cast<double>(v.at<float>(i)) : v.at<double>(i);
        if (std::isnan(d)) {
          nan_pos.push_back(static_cast<std::int64_t>(k));
          nan_bits.push_back(float_bits(v.data + i * v.strides[0], v.itemsize));
        } else {
          vals.push_back(d);
          value_pos.push_back(static_cast<std::int64_t>(k));
        }
      }
      // Where NumPy's in-place sort writes its own NaN back, that NaN is
      // the answer (assemble_unique emits it), whichever NaNs the run holds;
      // where NumPy did not tell, NaNs are left to it.
      bool nan_written = false;
      if (sorted_in_place(req) && !nan_pos.empty() && n > 1) {
        const SortNan& rule = sort_nan(v.itemsize);
        if (rule.rule == SortNan::Unknown) return UniqueOutcome::Fallback;
        nan_written = rule.rule == SortNan::Writes;
      }
      distinct::group_doubles(vals, nullptr, inv, !req.index, groups);
      if (groups.ambiguous && !req.index) return UniqueOutcome::Fallback;
      // Back from positions among the numbers to positions in the run.
      for (auto& r : groups.rep) r = value_pos[static_cast<size_t>(r)];
      if (inv) {
        std::vector<std::int64_t> full(n, 0);
        for (size_t k = 0; k < value_pos.size(); ++k) full[static_cast<size_t>(value_pos[k])] = groups.inverse[k];
        groups.inverse.swap(full);
      }
      if (!append_nan_group(groups, nan_pos, nan_bits, inv, req.index || nan_written)) return UniqueOutcome::Fallback;
      return UniqueOutcome::Done;
    }
    case 'U': {
      if (v.itemsize % 4 != 0 || v.itemsize == 0) return UniqueOutcome::Fallback;
      const size_t width = static_cast<size_t>(v.itemsize) / 4;
      // Code points are read in place where every entry starts on a 4-byte
      // boundary; a column NumPy laid out otherwise (flags.aligned False),
      // like a filtered one, is grouped from a packed copy.
      if (!keep && kernels::aligned_for<std::uint32_t>(v.data, v.strides[0])) {
        distinct::group_ucs4(reinterpret_cast<const std::uint32_t*>(v.data), n, width, v.strides[0] / 4, inv, groups);
      } else {
        std::vector<std::uint32_t> packed(n * width);
        for (size_t k = 0; k < n; ++k)
          std::memcpy(packed.data() + k * width, v.data + taken[k] * v.strides[0], width * 4);
        distinct::group_ucs4(packed.data(), n, width, static_cast<std::ptrdiff_t>(width), inv, groups);
      }
      return UniqueOutcome::Done;
    }
    case 'O':
      break;
    default:
      return UniqueOutcome::Fallback;
  }

  // Object entries: texts alone, or numbers alone, are ordered here; texts
  // mixed with anything else fail NumPy's sort, whose first failing comparison
  // is found by following that sort.
  // Held: the sort probe compares through the entries' own `<`, which may
  // replace them in the array.
  HeldObjects held;
  held.reserve(n);
  for (size_t k = 0; k < n; ++k) held.push_back(v.obj(taken[k]));
  const std::vector<PyObject*>& items = held.items;
  if (group_texts(items, inv, false, groups, nullptr)) return UniqueOutcome::Done;
  // Plain numbers other than NaN are grouped by value; their kinds (int,
  // float, bool) tell equal values apart where NumPy's choice among them is
  // not certain.
  size_t n_str = 0, n_num = 0;
  PlainNumber p;
  for (size_t k = 0; k < n; ++k) {
    PyObject* o = items[k];
    if (PyUnicode_CheckExact(o)) ++n_str;
    else if (plain_number(o, p) && !std::isnan(p.value)) ++n_num;
  }
  if (n_num == n) {
    std::vector<double> vals(n);
    std::vector<std::uint8_t> kinds(n);
    for (size_t k = 0; k < n; ++k) {
      plain_number(items[k], p);
      vals[k] = p.value;
      kinds[k] = static_cast<std::uint8_t>(p.kind);
    }
    distinct::group_doubles(vals, &kinds, inv, !req.index, groups);
    if (groups.ambiguous && !req.index) return UniqueOutcome::Fallback;
    return UniqueOutcome::Done;
  }
  if (n_str > 0 && !req.index && !inv) {
    std::vector<PyObject*> order(items);
    const SortProbe probe = probe_object_sort(order);
    if (probe == SortProbe::Raised) {
      py::error_already_set e;
      ordering_error = e.value();
      return UniqueOutcome::OrderingError;
    }
  }
  return UniqueOutcome::Fallback;
}

namespace {

// NumPy's unique result: the values alone, or a tuple of them and the index,
// inverse and counts asked for, in that order.
py::object with_requested(const py::object& values, const UniqueRequest& req, const std::vector<std::int64_t>& index,
                          const std::vector<std::int64_t>& inverse, const std::vector<std::int64_t>& counts) {
  if (!req.index && !req.inverse && !req.counts) return values;
  py::list parts;
  parts.append(values);
  if (req.index) parts.append(intp_array(index));
  if (req.inverse) parts.append(intp_array(inverse));
  if (req.counts) parts.append(intp_array(counts));
  return py::tuple(parts);
}

}  // namespace

py::object assemble_unique(const py::object& source, const Groups& g, const std::vector<std::int64_t>& taken,
                           const UniqueRequest& req) {
  std::vector<std::int64_t> at(g.rep.size());
  for (size_t k = 0; k < g.rep.size(); ++k) at[k] = taken[static_cast<size_t>(g.rep[k])];
  py::object values = take(source, at);
  // The NaN group of a float run that NumPy sorts in place: the NaN its sort
  // writes back, where it writes one.
  View out;
  if (sorted_in_place(req) && taken.size() > 1 && view_of(values, out) && out.kind == 'f' &&
      (out.itemsize == 4 || out.itemsize == 8) && out.ndim == 1 && out.shape[0] > 0 && out.writeable) {
    char* last = out.data + (out.shape[0] - 1) * out.strides[0];
    const double d = out.itemsize == 4 ? static_cast<double>(out.at<float>(out.shape[0] - 1)) : out.at<double>(out.shape[0] - 1);
    if (std::isnan(d)) {
      const SortNan& rule = sort_nan(out.itemsize);
      if (rule.rule == SortNan::Writes) put_float_bits(last, out.itemsize, rule.bits);
    }
  }
  return with_requested(values, req, g.rep, g.inverse, g.counts);
}

namespace {

py::object np_unique(const py::object& col, Obj ri, Obj rinv, Obj rc) { return np().attr("unique")(col, ri, rinv, rc); }

// Distinct values of a column with no exclusion left to make: ours where the
// column allows it, NumPy's otherwise. Ordering errors are reported through
// `ordering_error` (our own finding) or raised (NumPy's).
py::object distinct_of(const py::object& col, const UniqueRequest& req, Obj ri, Obj rinv, Obj rc,
                       py::object& ordering_error) {
  View v;
  if (view_of(col, v) && v.ndim == 1) {
    Groups g;
    std::vector<std::int64_t> taken;
    switch (unique_native(v, nullptr, req, g, taken, ordering_error)) {
      case UniqueOutcome::Done: return assemble_unique(col, g, taken, req);
      case UniqueOutcome::OrderingError: return py::object();
      case UniqueOutcome::Fallback: break;
    }
  }
  return np_unique(col, ri, rinv, rc);
}

// The column turned into texts and its distinct texts, after an ordering
// failure: the warning, then the conversion, then unique outside any handler.
py::object distinct_as_text(const py::object& col, const py::object& error, const UniqueRequest& req, Obj ri,
                            Obj rinv, Obj rc, Obj fast) {
  const std::string text = utf8(py::str(error));
  if (text.find(compat::not_supported_between()) == std::string::npos || text.find("'str'") == std::string::npos) {
    TRV_raise_exception_in_handler(error, error);
  }
  try {
    log_module_warning(py::str(error) + py::str(", Converting to string column"));
    py::object converted = numpy_column_float2str(col, fast);
    py::object unused;
    py::object out = distinct_of(converted, req, ri, rinv, rc, unused);
    if (!out) out = np_unique(converted, ri, rinv, rc);
    return out;
  } catch (py::error_already_set& e) {
    chain_context(e, error);
    throw;
  }
}

// A one-dimensional array in either byte order, viewed.
bool column_view(const py::handle& c, View& v) { return (view_of(c, v) || swapped_view_of(c, v)) && v.ndim == 1; }

// The column the grouping reads, viewed: `c` itself, or for a byte-swapped
// column of a kind grouped here its copy in native order, taken now (code
// run before may have written into the column).
bool grouped_view(const py::object& c, View& v, py::object& read) {
  read = c;
  if (view_of(c, v)) return v.ndim == 1;
  if (!swapped_view_of(c, v) || v.ndim != 1 || !std::strchr("iufU", v.kind)) return false;
  read = native_byte_order(c);
  return view_of(read, v);
}

// What grouping `read` answers for `column`: the distinct values in the
// column's own dtype, as NumPy's unique gives them, also where `read` is
// the column's copy in native order.
py::object in_dtype_of(const py::object& column, const py::object& read, const py::object& result) {
  if (read.is(column)) return result;
  const py::object dtype = column.attr("dtype");
  if (!PyTuple_Check(result.ptr())) return result.attr("astype")(dtype);
  py::list parts(result);
  parts[0] = parts[0].attr("astype")(dtype);
  return py::tuple(parts);
}

}  // namespace

namespace {

// NumPy's unique of the float32 entries taken from `v` (all, or those `keep`
// marks), values only or with counts: the numbers read in their own type
// into a float32 array of our own, sorted there by NumPy's sort (the one its
// unique runs), then their runs and the NaN group. Empty where the answer
// would rest on NumPy's own choices: -0.0 and 0.0 both present (which of
// them its unstable sort puts first), or NaNs whose written-back form NumPy
// did not tell.
py::object float32_unique(const View& v, const std::vector<std::uint8_t>* keep, const UniqueRequest& req) {
  const size_t n = static_cast<size_t>(v.shape[0]);
  py::array_t<float> numbers(static_cast<py::ssize_t>(n));
  const kernels::FloatSplit<float> s =
      kernels::split_nan<float>(v.data, v.strides[0], n, v.swapped, keep ? keep->data() : nullptr,
                                numbers.mutable_data());
  if (s.negative_zero && s.positive_zero) return py::object();
  const size_t taken = s.numbers + s.nans;
  std::uint32_t nan_bits = s.nan_and;
  if (s.nans > 0 && taken > 1) {
    // NumPy's in-place sort keeps each NaN, or writes its own back.
    const SortNan& rule = sort_nan(4);
    if (rule.rule == SortNan::Unknown) return py::object();
    if (rule.rule == SortNan::Writes) {
      nan_bits = static_cast<std::uint32_t>(rule.bits);
    } else if (s.nan_and != s.nan_or) {
      return py::object();
    }
  }
  py::object run = numbers[py::slice(0, static_cast<py::ssize_t>(s.numbers), 1)];
  run.attr("sort")();
  std::vector<std::int64_t> counts(req.counts ? s.numbers + 1 : 0);
  float* sorted = numbers.mutable_data();
  size_t groups = distinct::distinct_runs<float>(sorted, s.numbers, req.counts ? counts.data() : nullptr);
  if (s.nans > 0) {
    std::memcpy(sorted + groups, &nan_bits, 4);
    if (req.counts) counts[groups] = static_cast<std::int64_t>(s.nans);
    ++groups;
  }
  py::object values = numbers[py::slice(0, static_cast<py::ssize_t>(groups), 1)].attr("copy")();
  if (!req.counts) return values;
  counts.resize(groups);
  return py::make_tuple(values, intp_array(counts));
}

// NumPy's unique, values alone or with counts, of the 4-byte integers taken
// from `v` (all, or those `keep` marks): copied in their own type into an
// array of our own, sorted there by NumPy's sort (the one its unique runs),
// then their runs.
template <class T>
py::object sorted_integers(const View& v, const std::uint8_t* keep, const UniqueRequest& req) {
  const std::size_t n = static_cast<std::size_t>(v.shape[0]);
  py::array_t<T> numbers(static_cast<py::ssize_t>(n));
  T* out = numbers.mutable_data();
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out[k] = v.at<T>(static_cast<std::ptrdiff_t>(i));
    k += keep ? keep[i] != 0 : 1;
  }
  py::object run = numbers[py::slice(0, static_cast<py::ssize_t>(k), 1)];
  run.attr("sort")();
  std::vector<std::int64_t> counts(req.counts ? k : 0);
  const std::size_t groups = distinct::distinct_runs<T>(out, k, req.counts ? counts.data() : nullptr);
  py::object values = numbers[py::slice(0, static_cast<py::ssize_t>(groups), 1)].attr("copy")();
  if (!req.counts) return values;
  counts.resize(groups);
  return py::make_tuple(values, intp_array(counts));
}

// NumPy's unique of the integer, float32, float64 or short one-byte text
// entries taken from `v` (all, or those `keep` marks), read in their own
// type where they lie, in native byte order: the values in the dtype of
// `read`, whose view `v` is, then the index, inverse and counts asked for.
// Empty where the answer is left to the other routes (NaN, both zeros, a
// wide span of 64-bit keys with index or inverse, a wide span of float32).
// A wide span of 4-byte numbers is sorted by NumPy's sort, which runs on
// vectors for them.
py::object numbers_unique(const py::object& read, const View& v, const std::vector<std::uint8_t>* keep,
                          const UniqueRequest& req) {
  if (v.ndim != 1 || v.swapped) return py::object();
  // A mask that keeps every entry is no mask: the loops run without it.
  const bool all_kept = keep && std::memchr(keep->data(), 0, keep->size()) == nullptr;
  const std::uint8_t* kept = keep && !all_kept ? keep->data() : nullptr;
  // A float32 column with entries left out takes its own route, whose
  // split runs on vectors where the key survey's masked loop does not.
  if (kept && v.kind == 'f' && v.itemsize == 4) return py::object();
  const distinct::NumberColumn c{v.data, v.strides[0], static_cast<std::size_t>(v.shape[0]), kept};
  distinct::NumberWants wants{req.index, req.inverse, v.itemsize == 4 && v.kind != 'U'};
  distinct::KeyGroups g;
  void (*write)(const distinct::KeyGroups&, void*) = nullptr;
  distinct::Grouped done = distinct::Grouped::NotHere;
  auto as = [&](auto zero) {
    using T = decltype(zero);
    done = distinct::group_numbers<T>(c, wants, g);
    write = distinct::write_values<T>;
  };
  switch (v.kind == 'f' ? -v.itemsize : v.kind == 'i' ? v.itemsize : v.kind == 'u' ? 16 + v.itemsize : 0) {
    case 1: as(std::int8_t{}); break;
    case 2: as(std::int16_t{}); break;
    case 4: as(std::int32_t{}); break;
    case 8: as(std::int64_t{}); break;
    case 17: as(std::uint8_t{}); break;
    case 18: as(std::uint16_t{}); break;
    case 20: as(std::uint32_t{}); break;
    case 24: as(std::uint64_t{}); break;
    case -4: as(float{}); break;
    case -8: as(double{}); break;
    default:
      if (v.kind != 'U' || v.itemsize % 4 != 0) return py::object();
      done = distinct::group_latin8(c, static_cast<std::size_t>(v.itemsize / 4), wants, g);
      break;
  }
  if (done == distinct::Grouped::Wide) {
    if (v.kind == 'f' || !sorted_in_place(req)) return py::object();
    return v.kind == 'i' ? sorted_integers<std::int32_t>(v, kept, req) : sorted_integers<std::uint32_t>(v, kept, req);
  }
  if (done != distinct::Grouped::Done) return py::object();
  py::array values = new_array(py::dtype::from_args(read.attr("dtype")), static_cast<std::ptrdiff_t>(g.keys.size()));
  if (write) {
    write(g, values.mutable_data());
  } else {
    distinct::write_latin8(g, static_cast<std::size_t>(v.itemsize / 4), values.mutable_data());
  }
  return with_requested(values, req, g.first, g.inverse, g.counts);
}

// What get_unique_values returns once the exclusion is made: the distinct
// values of `col`, or, with `keep`, of the entries of y that it keeps.
py::object distinct_after_exclusion(const py::object& y, py::object col, const std::vector<std::uint8_t>* keep,
                                    const UniqueRequest& req, Obj return_index, Obj return_inverse, Obj return_counts,
                                    Obj fast_str_conversion_flag) {
  // The exclusion's hashes and comparisons may have run the entries' own
  // code, which may have changed y: the view is taken afresh (a mask that no
  // longer fits y is left to the interpreter's indexing, which refuses it).
  // Indices count in the column after the exclusion.
  const py::object source = keep ? y : col;
  py::object read;
  View v;
  const bool native = grouped_view(source, v, read);
  py::object error;
  if (native && (!keep || keep->size() == static_cast<size_t>(v.shape[0]))) {
    const py::object out = numbers_unique(read, v, keep, req);
    if (out) return in_dtype_of(source, read, out);
  }
  if (native && v.kind == 'f' && v.itemsize == 4 && sorted_in_place(req) &&
      (!keep || keep->size() == static_cast<size_t>(v.shape[0]))) {
    const py::object out = float32_unique(v, keep, req);
    if (out) return in_dtype_of(source, read, out);
  }
  if (native) {
    Groups g;
    std::vector<std::int64_t> taken;
    const UniqueOutcome outcome = unique_native(v, keep, req, g, taken, error);
    if (outcome == UniqueOutcome::Done) return in_dtype_of(source, read, assemble_unique(read, g, taken, req));
  }
  if (keep) col = y[bool_array(*keep, {static_cast<std::ptrdiff_t>(keep->size())})];
  if (!error) {
    try {
      return np_unique(col, return_index, return_inverse, return_counts);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      error = e.value();
    }
  }
  return distinct_as_text(col, error, req, return_index, return_inverse, return_counts, fast_str_conversion_flag);
}

}  // namespace

py::object unique_values_excluding(const py::object& y, const SetMembership& membership, const UniqueRequest& req,
                                   Obj return_index, Obj return_inverse, Obj return_counts,
                                   Obj fast_str_conversion_flag) {
  // Reading the exclusion list may have run code of its own (an iterator's,
  // a value's hash) that changed y: its view is taken afresh.
  std::vector<std::uint8_t> mask;
  if (membership.mask_into(y, mask)) {
    // The mask turned into the entries kept, in place.
    std::vector<std::uint8_t> keep(std::move(mask));
    for (auto& k : keep) k = !k;
    // The references' and the entries' own code may have refilled or
    // moved the column meanwhile: it is read again as it now stands.
    View v;
    if (column_view(y, v) && v.shape[0] != static_cast<std::ptrdiff_t>(keep.size())) raise_resized();
    return distinct_after_exclusion(y, y, &keep, req, return_index, return_inverse, return_counts,
                                    fast_str_conversion_flag);
  }
  // The list is not read again: an iterator is spent by now, and a member's
  // hash may have changed the list. The mask numpy_isin makes, from the
  // references as this one read found them.
  const py::object excluded = membership.mask(numpy_flatten_column(y, py::bool_(true)));
  return distinct_after_exclusion(y, y[np().attr("logical_not")(excluded)], nullptr, req, return_index,
                                  return_inverse, return_counts, fast_str_conversion_flag);
}

py::object get_unique_values(Obj y_in, Obj exclusion_list, Obj return_index, Obj return_inverse, Obj return_counts,
                             Obj fast_str_conversion_flag) {
  const UniqueRequest req{truth(return_index), truth(return_inverse), truth(return_counts)};
  const bool excluding = truth(exclusion_list);
  // NumPy's unique and the exclusion's indexing read a matrix of one column
  // as its entries in order: its column is read where it lies.
  const py::object column = column_in_place(y_in, excluding ? exclusion_list : py::none());
  const py::object& y = column ? column : y_in;
  View v;
  const bool native = column_view(y, v);
  if (!excluding)
    return distinct_after_exclusion(y, y, nullptr, req, return_index, return_inverse, return_counts,
                                    fast_str_conversion_flag);
  // The membership read has a loop for y's entries unless they are arrays.
  if (native && v.size > 0 && (v.kind != 'O' || !PyObject_TypeCheck(v.held(0).ptr(), ndarray_type()))) {
    const SetMembership membership(exclusion_list);
    return unique_values_excluding(y, membership, req, return_index, return_inverse, return_counts,
                                   fast_str_conversion_flag);
  }
  const py::object mask = numpy_isin(y, exclusion_list, py::bool_(false));
  return distinct_after_exclusion(y, y[np().attr("logical_not")(mask)], nullptr, req, return_index, return_inverse,
                                  return_counts, fast_str_conversion_flag);
}

}  // namespace ql::prep_kernels
