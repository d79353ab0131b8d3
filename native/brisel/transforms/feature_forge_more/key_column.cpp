#include "brisel/transforms/feature_forge_more/key_column.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "brisel/transforms/feature_forge_more/components.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

std::size_t KeyColumn::size() const {
  return kind == Kind::Text ? by_object.codes.size() : static_cast<std::size_t>(numbers.size());
}

namespace {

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

bool read_texts(const py::object& np, const py::array& a, KeyColumn& kc) {
  kc.objects = np.attr("ascontiguousarray")(a);
  const auto n = static_cast<std::size_t>(kc.objects.size());
  const auto* items = static_cast<PyObject* const*>(kc.objects.data());
  static_assert(sizeof(PyObject*) == sizeof(std::uint64_t));
  kc.by_object = kernels::group_identities(reinterpret_cast<const std::uint64_t*>(items), n);
  const std::size_t k = kc.by_object.first_row.size();
  kc.texts.reserve(k);
  kc.missing.reserve(k);
  kc.holders.reserve(k);
  for (std::int64_t row : kc.by_object.first_row) {
    PyObject* o = items[row];
    kc.holders.push_back(py::reinterpret_borrow<py::object>(o));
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
    if (read_texts(np, a, kc)) kc.kind = KeyColumn::Kind::Text;
    else kc = KeyColumn{};
  }
  return kc;
}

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

py::object group_index(const KeyColumn& keys, const kernels::KeyGroups& groups, const py::object& name) {
  py::object pd = globals("pd");
  py::array rows = in_key_order(groups.first_row, groups);
  if (keys.kind == KeyColumn::Kind::Text)
    return pd.attr("Index")(keys.objects.attr("take")(rows), "dtype"_a = "object", "name"_a = name);
  return pd.attr("Index")(keys.numbers.attr("take")(rows), "name"_a = name);
}

bool read_number_objects(const py::array& values, kernels::NumberObjects& out) {
  if (values.ndim() != 1 || values.dtype().kind() != 'O') return false;
  using kernels::NumberObjects;
  constexpr long long kExact = 1LL << 53;  // integers up to here convert to floats exactly
  const auto n = static_cast<std::size_t>(values.shape(0));
  const char* base = static_cast<const char*>(values.data());
  const auto stride = values.strides(0);
  out.kinds.resize(n);
  out.floats.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* o;
    std::memcpy(&o, base + static_cast<py::ssize_t>(i) * stride, sizeof o);
    if (PyFloat_CheckExact(o)) {
      const double v = PyFloat_AS_DOUBLE(o);
      const bool missing = std::isnan(v);
      out.kinds[i] = missing ? NumberObjects::Missing : NumberObjects::Float;
      out.floats[i] = v;
      out.any_missing |= missing;
      out.any_float |= !missing;
    } else if (PyLong_CheckExact(o) || PyBool_Check(o)) {
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
      if (overflow != 0) return false;
      if (out.integers.empty()) out.integers.assign(n, 0);
      out.kinds[i] = NumberObjects::Integer;
      out.integers[i] = v;
      out.floats[i] = static_cast<double>(v);
      out.any_flag |= PyBool_Check(o);
      out.any_wide_integer |= v > kExact || v < -kExact;
    } else if (o == Py_None) {
      out.kinds[i] = NumberObjects::Missing;
      out.floats[i] = std::numeric_limits<double>::quiet_NaN();
      out.any_missing = true;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

template <class L>
std::size_t lookup_numbers(const KeyColumn& learned, const KeyColumn& probes, std::int64_t* out) {
  // The learned keys are few and read many times: contiguous.
  py::array keys = globals("np").attr("ascontiguousarray")(learned.numbers);
  const L* table = data_of<L>(keys);
  const std::size_t k = learned.size();
  switch (probes.kind) {
    case KeyColumn::Kind::Signed: return kernels::lookup_keys(table, k, column_of<std::int64_t>(probes.numbers), out);
    case KeyColumn::Kind::Unsigned: return kernels::lookup_keys(table, k, column_of<std::uint64_t>(probes.numbers), out);
    default: return kernels::lookup_keys(table, k, column_of<double>(probes.numbers), out);
  }
}

// Positions of the keys in the learned index, -1 where absent, and the
// number of those; the library's own matching for a column the kernels do
// not read.
std::size_t positions(const py::object& index, const py::object& keys, py::array_t<std::int64_t>& pos) {
  KeyColumn learned = read_keys(index);
  KeyColumn probes = read_keys(keys);
  if (learned.kind == KeyColumn::Kind::Other || probes.kind == KeyColumn::Kind::Other) {
    pos = globals("np").attr("asarray")(index.attr("get_indexer")(keys), "dtype"_a = "int64");
    const std::int64_t* p = pos.data();
    return static_cast<std::size_t>(std::count_if(p, p + pos.size(), [](std::int64_t v) { return v < 0; }));
  }
  pos = py::array_t<std::int64_t>(static_cast<py::ssize_t>(probes.size()));
  std::int64_t* out = pos.mutable_data();
  if (learned.is_number() && probes.is_number()) {
    switch (learned.kind) {
      case KeyColumn::Kind::Signed: return lookup_numbers<std::int64_t>(learned, probes, out);
      case KeyColumn::Kind::Unsigned: return lookup_numbers<std::uint64_t>(learned, probes, out);
      default: return lookup_numbers<double>(learned, probes, out);
    }
  }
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
  const bool plain = values.dtype().itemsize() == 8 && (kind == 'i' || kind == 'u' || kind == 'f') &&
                     py::bool_(values.dtype().attr("isnative")) && (values.flags() & py::array::c_style);
  if (!plain) return filling_take();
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
  const auto dtype = labels.dtype();
  const char kind = dtype.kind();
  const bool plain = dtype.itemsize() == 8 && (kind == 'i' || kind == 'u' || kind == 'f') &&
                     py::bool_(dtype.attr("isnative")) && (labels.flags() & py::array::c_style);
  if (!plain) return labels.attr("take")(pos);
  py::array out(dtype, std::vector<py::ssize_t>{pos.size()});
  kernels::gather(static_cast<const std::uint64_t*>(labels.data()), pos.data(), static_cast<std::size_t>(pos.size()),
                  static_cast<std::uint64_t*>(out.mutable_data()));
  return out;
}

}  // namespace

py::object lookup(const py::object& table, const py::object& keys) {
  py::object pd = globals("pd"), np = globals("np");
  py::object index = table.attr("index");
  py::array_t<std::int64_t> pos;
  const std::size_t unseen = positions(index, keys, pos);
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
  py::object labels = pd.attr("Index")(keys, "name"_a = index.attr("name"));
  return pd.attr("Series")(values, "index"_a = labels, "name"_a = table.attr("name"));
}

py::object frame_of(const py::object& X) {
  py::object np = globals("np");
  py::object data = X;
  if (py::isinstance(X, np.attr("ndarray")) && !py::bool_(X.attr("dtype").attr("isnative")))
    data = X.attr("astype")(X.attr("dtype").attr("newbyteorder")("="));
  py::object df = globals("pd").attr("DataFrame")(data);
  // Columns of a frame (or series) in the other byte order are read in
  // native order too; the new frame is changed, never the caller's.
  py::object dtypes = df.attr("dtypes");
  const auto width = static_cast<py::ssize_t>(py::len(dtypes));
  bool copied = false;
  for (py::ssize_t i = 0; i < width; ++i) {
    py::object dtype = dtypes.attr("iloc")[py::int_(i)];
    if (!py::isinstance(dtype, np.attr("dtype")) || py::bool_(dtype.attr("isnative"))) continue;
    if (!copied) {
      df = df.attr("copy")("deep"_a = false);
      copied = true;
    }
    df.attr("isetitem")(i, df.attr("iloc")[py::make_tuple(py::slice(), i)].attr("astype")(dtype.attr("newbyteorder")("=")));
  }
  return df;
}

}  // namespace ql::feature_forge_more
