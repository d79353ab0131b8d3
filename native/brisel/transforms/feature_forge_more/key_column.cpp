#include "brisel/transforms/feature_forge_more/key_column.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "brisel/transforms/feature_forge_more/components.hpp"
#include "common/interpreter_compat.hpp"
#include "common/pyinterop.hpp"
#include "kernels/exact_number.hpp"
#include "kernels/group_stats.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

std::size_t KeyColumn::size() const {
  return kind == Kind::Text ? by_object.codes.size() : static_cast<std::size_t>(numbers.size());
}

namespace {

// The objects of a one-dimensional object array, read in order: each is
// asked for some rows before it is read, since the objects lie apart from
// the array.
struct ObjectItems {
  static constexpr std::size_t kAhead = 64;
  const char* base;
  py::ssize_t stride;
  std::size_t n;

  explicit ObjectItems(const py::array& a)
      : base(static_cast<const char*>(a.data())), stride(a.strides(0)), n(static_cast<std::size_t>(a.shape(0))) {}
  PyObject* at(std::size_t i) const {
    PyObject* o;
    std::memcpy(&o, base + static_cast<py::ssize_t>(i) * stride, sizeof o);
    return o;
  }
  PyObject* operator()(std::size_t i) const {
    if (i + kAhead < n) __builtin_prefetch(at(i + kAhead));
    return at(i);
  }
};

// The leading rows that hold small ints (small_long_value), their values
// written to `out`; returns how many there are. A loop of its own, kept out
// of its callers: inlined into them, where many other values are live, it
// kept its counters on the stack, and a column of small ints took a tenth
// longer. `item` is taken by value so that writing `out` cannot touch it.
template <class T>
__attribute__((noinline)) std::size_t read_small_ints(const ObjectItems item, T* out) {
  std::size_t i = 0;
  for (long long v = 0; i < item.n && compat::small_long_value(item(i), v); ++i) out[i] = static_cast<T>(v);
  return i;
}

// A str, or a subclass that keeps str's hash and comparisons: a key that
// groups, sorts and matches by its code points alone.
bool is_text(PyObject* o) {
  const PyTypeObject* t = Py_TYPE(o);
  return PyUnicode_CheckExact(o) ||
         (PyUnicode_Check(o) && t->tp_richcompare == PyUnicode_Type.tp_richcompare && t->tp_hash == PyUnicode_Type.tp_hash);
}

// The text's code points as the kernels compare them. Most texts have a
// UTF-8 form, kept by the text itself; one holding a lone surrogate has
// none, and is written with each surrogate encoded on its own, which keeps
// code point order and never equals the form of another text.
std::string_view text_bytes(PyObject* o, std::vector<py::object>& holders) {
  Py_ssize_t len = 0;
  if (const char* s = PyUnicode_AsUTF8AndSize(o, &len)) return {s, static_cast<std::size_t>(len)};
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  PyErr_Clear();
  PyObject* bytes = PyUnicode_AsEncodedString(o, "utf-8", "surrogatepass");
  if (bytes == nullptr) throw py::error_already_set();
  holders.push_back(py::reinterpret_steal<py::object>(bytes));
  return {PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}

bool read_texts(const py::array& a, KeyColumn& kc) {
  // Read in place, whatever the stride: no interpreter code runs until each
  // distinct object is held below.
  static_assert(sizeof(PyObject*) == sizeof(std::uint64_t));
  const kernels::Column<std::uint64_t> items(a.data(), a.strides(0), static_cast<std::size_t>(a.shape(0)));
  kc.by_object = kernels::group_identities(items);
  const std::size_t k = kc.by_object.first_row.size();
  kc.texts.reserve(k);
  kc.missing.reserve(k);
  kc.distinct.reserve(k);
  for (std::int64_t row : kc.by_object.first_row) {
    auto* o = reinterpret_cast<PyObject*>(items[static_cast<std::size_t>(row)]);
    kc.distinct.push_back(py::reinterpret_borrow<py::object>(o));
  }
  for (const py::object& object : kc.distinct) {
    PyObject* o = object.ptr();
    if (is_text(o)) {
      const std::string_view text = text_bytes(o, kc.holders);
      const Py_hash_t h = PyObject_Hash(o);
      if (h == -1) throw py::error_already_set();
      kc.texts.push_back({text, static_cast<std::uint64_t>(h)});
      kc.missing.push_back(0);
    } else if (o == Py_None || (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
      kc.texts.push_back({});
      kc.missing.push_back(1);
    } else {
      return false;
    }
  }
  return true;
}

template <class T>
const T* data_of(const py::array& a) {
  return static_cast<const T*>(a.data());
}

bool read_number_keys(const py::array& a, KeyColumn& kc);

}  // namespace

KeyColumn read_keys(const py::object& values) {
  KeyColumn kc;
  py::object np = globals("np");
  py::object dtype = py::getattr(values, "dtype", py::none());
  if (!py::isinstance(dtype, np.attr("dtype"))) return kc;  // extension types: the library's own path
  py::array a = np.attr("asarray")(values);
  if (a.ndim() != 1) return kc;
  const char kind = a.dtype().kind();
  const auto size = a.dtype().itemsize();
  if (kind == 'i') {
    kc.numbers = native_view<std::int64_t>(a);
    kc.kind = KeyColumn::Kind::Signed;
  } else if (kind == 'u') {
    kc.numbers = native_view<std::uint64_t>(a);
    kc.kind = KeyColumn::Kind::Unsigned;
  } else if (kind == 'f' && (size == 4 || size == 8)) {
    kc.numbers = native_view<double>(a);
    kc.kind = KeyColumn::Kind::Float;
  } else if (kind == 'O') {
    // A column that starts with a number is read as numbers first.
    PyObject* first = nullptr;
    if (a.shape(0) > 0) std::memcpy(&first, a.data(), sizeof first);
    const bool numbers_first = first != nullptr && (PyFloat_CheckExact(first) || PyLong_CheckExact(first));
    if (numbers_first && read_number_keys(a, kc)) return kc;
    kc = KeyColumn{};
    if (read_texts(a, kc)) kc.kind = KeyColumn::Kind::Text;
    else kc = KeyColumn{};
  }
  return kc;
}

namespace {

// An object column of plain numbers, keyed as the frame library keys it: by
// value (1 and 1.0 are one key, and 0.0 and -0.0), None and NaN missing, and
// the learned keys of the type it gives them: int64 when the first holder of
// every key is an int, else float64 (see group_index). Other columns (flags, ints past int64, ints past
// 2^53 beside floats, ints beside missing values, nothing but missing
// values) are the library's.
bool read_number_keys(const py::array& a, KeyColumn& kc) {
  {
    // Floats alone or small ints alone, the common columns, straight into
    // the keys.
    const ObjectItems item(a);
    const auto n = static_cast<py::ssize_t>(item.n);
    PyObject* first = item.at(0);
    if (PyFloat_CheckExact(first)) {
      py::array_t<double> floats(n);
      double* out = floats.mutable_data();
      bool any_value = false;
      std::size_t i = 0;
      for (PyObject* o; i < item.n && PyFloat_CheckExact(o = item(i)); ++i) {
        out[i] = PyFloat_AS_DOUBLE(o);
        any_value |= !std::isnan(out[i]);
      }
      if (i == item.n && any_value) {
        kc.numbers = floats;
        kc.kind = KeyColumn::Kind::Float;
        kc.from_objects = true;
        return true;
      }
    } else {
      py::array_t<std::int64_t> ints(n);
      std::int64_t* out = ints.mutable_data();
      if (read_small_ints(item, out) == item.n) {
        kc.numbers = ints;
        kc.kind = KeyColumn::Kind::Signed;
        kc.from_objects = true;
        return true;
      }
    }
  }
  kernels::NumberObjects v;
  if (!read_number_objects(a, v) || v.any_flag) return false;
  const auto n = static_cast<py::ssize_t>(v.size());
  kc.from_objects = true;
  if (v.any_float && !v.any_wide_integer) {
    py::array_t<double> numbers(n);
    std::copy(v.floats.begin(), v.floats.end(), numbers.mutable_data());
    kc.numbers = numbers;
    kc.kind = KeyColumn::Kind::Float;
    if (v.any_integer) {
      kc.int_rows.resize(v.size());
      for (std::size_t i = 0; i < v.size(); ++i) kc.int_rows[i] = v.kind(i) == kernels::NumberObjects::Integer;
    }
    return true;
  }
  if (!v.any_float && v.any_integer && !v.any_missing) {
    py::array_t<std::int64_t> numbers(n);
    std::int64_t* out = numbers.mutable_data();
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v.integer(i);
    kc.numbers = numbers;
    kc.kind = KeyColumn::Kind::Signed;
    return true;
  }
  return false;
}

}  // namespace

kernels::KeyGroups group_keys(const KeyColumn& keys) {
  switch (keys.kind) {
    case KeyColumn::Kind::Signed: return kernels::group_keys(column_of<std::int64_t>(keys.numbers));
    case KeyColumn::Kind::Unsigned: return kernels::group_keys(column_of<std::uint64_t>(keys.numbers));
    case KeyColumn::Kind::Float: return kernels::group_keys(column_of<double>(keys.numbers));
    case KeyColumn::Kind::Text:
      return kernels::compose(keys.by_object, kernels::group_keys(keys.texts.data(), keys.missing.data(), keys.texts.size()));
    case KeyColumn::Kind::Other: break;
  }
  throw std::logic_error("group_keys: unreadable key column");
}

kernels::KeyGroups count_groups(const KeyColumn& keys, std::vector<std::int64_t>& counts) {
  switch (keys.kind) {
    case KeyColumn::Kind::Signed: return kernels::count_keys(column_of<std::int64_t>(keys.numbers), counts);
    case KeyColumn::Kind::Unsigned: return kernels::count_keys(column_of<std::uint64_t>(keys.numbers), counts);
    case KeyColumn::Kind::Float: return kernels::count_keys(column_of<double>(keys.numbers), counts);
    case KeyColumn::Kind::Text: {
      // Rows counted per object, then objects per text.
      const auto& rows = keys.by_object;
      kernels::KeyGroups texts = kernels::group_keys(keys.texts.data(), keys.missing.data(), keys.texts.size());
      const auto per_object = kernels::group_count(rows.codes.data(), rows.codes.size(), rows.first_row.size());
      counts.assign(texts.first_row.size(), 0);
      for (std::size_t o = 0; o < per_object.size(); ++o)
        if (texts.codes[o] >= 0) counts[static_cast<std::size_t>(texts.codes[o])] += per_object[o];
      kernels::KeyGroups out;
      out.first_row.reserve(texts.first_row.size());
      for (std::int64_t first : texts.first_row) out.first_row.push_back(rows.first_row[static_cast<std::size_t>(first)]);
      out.order = std::move(texts.order);
      return out;
    }
    case KeyColumn::Kind::Other: break;
  }
  throw std::logic_error("count_groups: unreadable key column");
}

py::object group_index(const KeyColumn& keys, const kernels::KeyGroups& groups, const py::object& name) {
  py::object pd = globals("pd");
  py::array_t<std::int64_t> rows = in_key_order(groups.first_row, groups);
  if (keys.kind == KeyColumn::Kind::Text) {
    py::list distinct(groups.order.size());
    for (std::size_t r = 0; r < groups.order.size(); ++r) {
      const auto row = static_cast<std::size_t>(groups.first_row[static_cast<std::size_t>(groups.order[r])]);
      distinct[r] = keys.distinct[static_cast<std::size_t>(keys.by_object.codes[row])];
    }
    return pd.attr("Index")(distinct, "dtype"_a = "object", "name"_a = name);
  }
  if (!keys.int_rows.empty()) {
    // The library types the keys by their first holders: ints alone give ints.
    const auto* first = rows.data();
    const auto k = static_cast<std::size_t>(rows.size());
    if (std::all_of(first, first + k, [&](std::int64_t row) { return keys.int_rows[static_cast<std::size_t>(row)] != 0; })) {
      const kernels::Column<double> numbers = column_of<double>(keys.numbers);
      py::array_t<std::int64_t> ints(static_cast<py::ssize_t>(k));
      for (std::size_t r = 0; r < k; ++r) ints.mutable_data()[r] = static_cast<std::int64_t>(numbers[static_cast<std::size_t>(first[r])]);
      return pd.attr("Index")(ints, "name"_a = name);
    }
  }
  return pd.attr("Index")(keys.numbers.attr("take")(rows), "name"_a = name);
}


bool read_number_objects(const py::array& values, kernels::NumberObjects& out) {
  if (values.ndim() != 1 || values.dtype().kind() != 'O') return false;
  using kernels::NumberObjects;
  const ObjectItems item(values);
  const std::size_t n = item.n;
  out.floats.resize(n);
  double* floats = out.floats.data();
  bool any_float = false, any_integer = false, any_missing = false, any_flag = false, any_wide = false;
  std::size_t i = 0;
  // A column of floats, the common one, in a loop of its own.
  for (; i < n; ++i) {
    PyObject* o = item(i);
    if (!PyFloat_CheckExact(o)) break;
    const double v = PyFloat_AS_DOUBLE(o);
    floats[i] = v;
    const bool missing = std::isnan(v);
    any_missing |= missing;
    any_float |= !missing;
  }
  if (i == 0) {
    // A column of small ints, the other common one, in a loop of its own.
    i = read_small_ints(item, floats);
    any_integer = i > 0;
  }
  // Whether row j < i holds an integer: before the kinds are kept, the rows
  // so far hold one kind of number.
  auto integer_row = [&](std::size_t j) {
    return out.kinds.empty() ? any_integer && !std::isnan(floats[j]) : out.kinds[j] == NumberObjects::Integer;
  };
  for (; i < n; ++i) {
    PyObject* o = item(i);
    NumberObjects::Kind kind;
    if (PyFloat_CheckExact(o)) {
      const double v = PyFloat_AS_DOUBLE(o);
      floats[i] = v;
      kind = std::isnan(v) ? NumberObjects::Missing : NumberObjects::Float;
    } else if (PyLong_CheckExact(o) || PyBool_Check(o)) {
      long long v = 0;
      if (!compat::long_value(o, v)) return false;
      const bool wide = v > kernels::kExactIntLimit || v < -kernels::kExactIntLimit;
      if (wide && out.integers.empty()) {
        // The integers so far are held exactly by their floats.
        out.integers.assign(n, 0);
        for (std::size_t j = 0; j < i; ++j)
          if (integer_row(j)) out.integers[j] = static_cast<std::int64_t>(floats[j]);
      }
      if (!out.integers.empty()) out.integers[i] = v;
      floats[i] = static_cast<double>(v);
      kind = NumberObjects::Integer;
      any_flag |= PyBool_Check(o);
      any_wide |= wide;
    } else if (o == Py_None) {
      floats[i] = std::numeric_limits<double>::quiet_NaN();
      kind = NumberObjects::Missing;
    } else {
      return false;
    }
    if (out.kinds.empty() && ((kind == NumberObjects::Float && any_integer) ||
                              (kind == NumberObjects::Integer && any_float))) {
      // Floats and integers meet: from here on the kinds are kept.
      out.kinds.resize(n);
      for (std::size_t j = 0; j < i; ++j)
        out.kinds[j] = std::isnan(floats[j]) ? NumberObjects::Missing
                       : any_integer         ? NumberObjects::Integer
                                             : NumberObjects::Float;
    }
    if (!out.kinds.empty()) out.kinds[i] = kind;
    any_missing |= kind == NumberObjects::Missing;
    any_float |= kind == NumberObjects::Float;
    any_integer |= kind == NumberObjects::Integer;
  }
  out.any_float = any_float;
  out.any_integer = any_integer;
  out.any_missing = any_missing;
  out.any_flag = any_flag;
  out.any_wide_integer = any_wide;
  return true;
}

namespace {

// f(learned keys, count, probe column) with both columns in their own types.
template <class F>
auto with_number_columns(const KeyColumn& learned, const KeyColumn& probes, F f) {
  // The learned keys are few and read many times: contiguous.
  py::array keys = globals("np").attr("ascontiguousarray")(learned.numbers);
  const std::size_t k = learned.size();
  auto with_probes = [&](const auto* table) {
    switch (probes.kind) {
      case KeyColumn::Kind::Signed: return f(table, k, column_of<std::int64_t>(probes.numbers));
      case KeyColumn::Kind::Unsigned: return f(table, k, column_of<std::uint64_t>(probes.numbers));
      default: return f(table, k, column_of<double>(probes.numbers));
    }
  };
  switch (learned.kind) {
    case KeyColumn::Kind::Signed: return with_probes(data_of<std::int64_t>(keys));
    case KeyColumn::Kind::Unsigned: return with_probes(data_of<std::uint64_t>(keys));
    default: return with_probes(data_of<double>(keys));
  }
}

// Whether the array holds 8-byte numbers in native order, contiguous: read
// and gathered here.
bool plain_numbers(const py::array& a) {
  const auto dtype = a.dtype();
  const char kind = dtype.kind();
  return dtype.itemsize() == 8 && (kind == 'i' || kind == 'u' || kind == 'f') && !is_byte_swapped(dtype) &&
         (a.flags() & py::array::c_style);
}

// Positions of the keys in the learned index, -1 where absent, and the
// number of those; the library's own matching for a column the kernels do
// not read.
std::size_t positions(const py::object& index, const py::object& keys, const KeyColumn& learned,
                      const KeyColumn& probes, py::array_t<std::int64_t>& pos) {
  if (learned.kind == KeyColumn::Kind::Other || probes.kind == KeyColumn::Kind::Other) {
    pos = globals("np").attr("asarray")(index.attr("get_indexer")(keys), "dtype"_a = "int64");
    const std::int64_t* p = pos.data();
    return static_cast<std::size_t>(std::count_if(p, p + pos.size(), [](std::int64_t v) { return v < 0; }));
  }
  pos = py::array_t<std::int64_t>(static_cast<py::ssize_t>(probes.size()));
  std::int64_t* out = pos.mutable_data();
  if (learned.is_number() && probes.is_number())
    return with_number_columns(learned, probes, [out](const auto* table, std::size_t k, auto column) {
      return kernels::lookup_keys(table, k, column, out);
    });
  if (learned.kind == KeyColumn::Kind::Text && probes.kind == KeyColumn::Kind::Text) {
    // Learned keys are distinct texts: one object each.
    std::vector<kernels::TextKey> table(learned.size());
    for (std::size_t r = 0; r < table.size(); ++r)
      table[r] = learned.texts[static_cast<std::size_t>(learned.by_object.codes[r])];
    std::vector<std::int64_t> per_object(probes.texts.size());
    kernels::lookup_keys(table.data(), table.size(), probes.texts.data(), probes.missing.data(), probes.texts.size(),
                         per_object.data());
    std::size_t unseen = 0;
    const auto& codes = probes.by_object.codes;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      out[i] = per_object[static_cast<std::size_t>(codes[i])];
      unseen += out[i] < 0;
    }
    return unseen;
  }
  // A text never equals a number label.
  std::fill(out, out + pos.size(), -1);
  return probes.size();
}

// The table's values at `pos`, NaN (NaT, NA) where a position is -1, in the
// type a reindexing gives: 8-byte numbers in native order are gathered here,
// any other type (dates, flags, objects, extension types) by the library's
// own filling take.
py::object take_values(const py::object& table, const py::array_t<std::int64_t>& pos, bool all_valid) {
  py::object np = globals("np");
  auto filling_take = [&] {
    return py::module_::import("pandas.api.extensions").attr("take")(table.attr("array"), pos, "allow_fill"_a = true);
  };
  if (!py::isinstance(table.attr("dtype"), np.attr("dtype"))) return filling_take();  // extension types
  py::array values = np.attr("asarray")(table);
  const char kind = values.dtype().kind();
  if (!plain_numbers(values)) return filling_take();
  const auto n = static_cast<std::size_t>(pos.size());
  if (all_valid) {
    py::array out(values.dtype(), std::vector<py::ssize_t>{pos.size()});
    kernels::gather(static_cast<const std::uint64_t*>(values.data()), pos.data(), n,
                    static_cast<std::uint64_t*>(out.mutable_data()));
    return out;
  }
  // Integers widen to float64 to hold NaN, as a reindexing does.
  py::array_t<double> out(pos.size());
  if (kind == 'i') kernels::gather_or_nan(static_cast<const std::int64_t*>(values.data()), pos.data(), n, out.mutable_data());
  else if (kind == 'u') kernels::gather_or_nan(static_cast<const std::uint64_t*>(values.data()), pos.data(), n, out.mutable_data());
  else kernels::gather_or_nan(static_cast<const double*>(values.data()), pos.data(), n, out.mutable_data());
  return out;
}

// labels.take(pos) for valid positions, gathered here for 8-byte numbers.
py::object take_labels(const py::array& labels, const py::array_t<std::int64_t>& pos) {
  if (!plain_numbers(labels)) return labels.attr("take")(pos);
  py::array out(labels.dtype(), std::vector<py::ssize_t>{pos.size()});
  kernels::gather(static_cast<const std::uint64_t*>(labels.data()), pos.data(), static_cast<std::size_t>(pos.size()),
                  static_cast<std::uint64_t*>(out.mutable_data()));
  return out;
}

}  // namespace

py::object lookup(const py::object& table, const py::object& keys) {
  py::object pd = globals("pd"), np = globals("np");
  py::object index = table.attr("index");
  const KeyColumn learned = read_keys(index);
  const KeyColumn probes = read_keys(keys);
  if (learned.is_number() && probes.is_number() && py::isinstance(table.attr("dtype"), np.attr("dtype"))) {
    // Every key learned (the usual case): values and labels gathered in one
    // pass, with no positions kept.
    py::array values = np.attr("asarray")(table);
    py::array labels = np.attr("asarray")(index);
    if (plain_numbers(values) && plain_numbers(labels)) {
      const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(probes.size())};
      py::array values_out(values.dtype(), shape), labels_out(labels.dtype(), shape);
      const bool all_learned =
          with_number_columns(learned, probes, [&](const auto* table_keys, std::size_t k, auto column) {
            return kernels::lookup_gather(table_keys, k, column, static_cast<const std::uint64_t*>(values.data()),
                                          static_cast<const std::uint64_t*>(labels.data()),
                                          static_cast<std::uint64_t*>(values_out.mutable_data()),
                                          static_cast<std::uint64_t*>(labels_out.mutable_data()));
          });
      if (all_learned)
        return pd.attr("Series")(values_out, "index"_a = pd.attr("Index")(labels_out, "name"_a = index.attr("name")),
                                 "name"_a = table.attr("name"));
    }
  }
  py::array_t<std::int64_t> pos;
  const std::size_t unseen = positions(index, keys, learned, probes, pos);
  py::object values = take_values(table, pos, unseen == 0);
  if (unseen == 0) {
    // An index of numbers is gathered here; any other keeps its own type
    // (dates, flags, objects) through its own take.
    py::array labels = np.attr("asarray")(index);
    const char label_kind = labels.dtype().kind();
    py::object taken = label_kind == 'i' || label_kind == 'u' || label_kind == 'f'
                           ? pd.attr("Index")(take_labels(labels, pos), "name"_a = index.attr("name"))
                           : index.attr("take")(pos);
    return pd.attr("Series")(values, "index"_a = taken, "name"_a = table.attr("name"));
  }
  // Unseen keys: the index holds the keys as given.
  py::object labels;
  if (probes.from_objects) {
    // The library's index of an object column of numbers: the numbers in
    // the type they share, with its warning, which points at the caller as
    // the library's does.
    if (PyErr_WarnEx(PyExc_FutureWarning,
                     "In a future version, the Index constructor will not infer numeric dtypes when passed "
                     "object-dtype sequences (matching Series behavior)",
                     1) != 0)
      throw py::error_already_set();
    labels = pd.attr("Index")(probes.numbers, "name"_a = index.attr("name"));
  } else {
    labels = pd.attr("Index")(keys, "name"_a = index.attr("name"));
  }
  return pd.attr("Series")(values, "index"_a = labels, "name"_a = table.attr("name"));
}

py::object frame_of(const py::object& X) {
  // An array in native order gives a frame in native order; the columns of
  // a frame, series or mapping in the other byte order are read in native
  // order too.
  if (py::isinstance<py::array>(X)) return globals("pd").attr("DataFrame")(ql::native_byte_order(X));
  return ql::native_byte_order(globals("pd").attr("DataFrame")(X));
}

}  // namespace ql::feature_forge_more
