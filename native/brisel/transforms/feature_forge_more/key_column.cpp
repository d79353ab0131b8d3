#include "brisel/transforms/feature_forge_more/key_column.hpp"

#include <cmath>

#include "brisel/transforms/feature_forge_more/components.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

std::size_t KeyColumn::size() const {
  return kind == Kind::Text ? texts.size() : static_cast<std::size_t>(numbers.size());
}

namespace {

template <class T>
py::array as_native(const py::array& a) {
  // forcecast copies only what is not already contiguous native-order T.
  auto out = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
  if (!out) throw py::error_already_set();
  return out;
}

bool read_texts(const py::object& np, const py::array& a, KeyColumn& kc) {
  kc.objects = np.attr("ascontiguousarray")(a);
  const auto n = static_cast<std::size_t>(kc.objects.size());
  const auto* items = static_cast<PyObject* const*>(kc.objects.data());
  kc.texts.reserve(n);
  kc.missing.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    PyObject* o = items[i];
    if (PyUnicode_CheckExact(o)) {
      Py_ssize_t len = 0;
      const char* s = PyUnicode_AsUTF8AndSize(o, &len);
      if (s == nullptr) {  // lone surrogates have no UTF-8 form
        PyErr_Clear();
        return false;
      }
      kc.texts.emplace_back(s, static_cast<std::size_t>(len));
      kc.missing.push_back(0);
    } else if (o == Py_None || (PyFloat_Check(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
      kc.texts.emplace_back();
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
  py::object np = global("np");
  py::object dtype = py::getattr(values, "dtype", py::none());
  if (!py::isinstance(dtype, np.attr("dtype"))) return kc;  // extension types: the library's own path
  py::array a = np.attr("asarray")(values);
  if (a.ndim() != 1) return kc;
  const char kind = a.dtype().kind();
  const auto size = a.dtype().itemsize();
  if (kind == 'i') {
    kc.numbers = as_native<std::int64_t>(a);
    kc.kind = KeyColumn::Kind::Signed;
  } else if (kind == 'u') {
    kc.numbers = as_native<std::uint64_t>(a);
    kc.kind = KeyColumn::Kind::Unsigned;
  } else if (kind == 'f' && (size == 4 || size == 8)) {
    kc.numbers = as_native<double>(a);
    kc.kind = KeyColumn::Kind::Float;
  } else if (kind == 'O') {
    if (read_texts(np, a, kc)) kc.kind = KeyColumn::Kind::Text;
    else kc = KeyColumn{};
  }
  return kc;
}

kernels::KeyGroups group_keys(const KeyColumn& keys) {
  const std::size_t n = keys.size();
  switch (keys.kind) {
    case KeyColumn::Kind::Signed: return kernels::group_keys(data_of<std::int64_t>(keys.numbers), n);
    case KeyColumn::Kind::Unsigned: return kernels::group_keys(data_of<std::uint64_t>(keys.numbers), n);
    case KeyColumn::Kind::Float: return kernels::group_keys(data_of<double>(keys.numbers), n);
    case KeyColumn::Kind::Text: return kernels::group_keys(keys.texts.data(), keys.missing.data(), n);
    case KeyColumn::Kind::Other: break;
  }
  throw std::logic_error("group_keys: unreadable key column");
}

py::object group_index(const KeyColumn& keys, const std::vector<std::int64_t>& first_row, const py::object& name) {
  py::object pd = global("pd");
  py::array rows = to_array(first_row);
  if (keys.kind == KeyColumn::Kind::Text)
    return pd.attr("Index")(keys.objects.attr("take")(rows), "dtype"_a = "object", "name"_a = name);
  return pd.attr("Index")(keys.numbers.attr("take")(rows), "name"_a = name);
}

namespace {

template <class L>
std::vector<std::int64_t> lookup_numbers(const KeyColumn& learned, const KeyColumn& probes) {
  const L* table = data_of<L>(learned.numbers);
  const std::size_t k = learned.size(), n = probes.size();
  switch (probes.kind) {
    case KeyColumn::Kind::Signed:
      return kernels::lookup_keys(table, k, data_of<std::int64_t>(probes.numbers), n);
    case KeyColumn::Kind::Unsigned:
      return kernels::lookup_keys(table, k, data_of<std::uint64_t>(probes.numbers), n);
    default: return kernels::lookup_keys(table, k, data_of<double>(probes.numbers), n);
  }
}

// Positions of the keys in the learned index, -1 where absent; the library's
// own matching for any column the kernels do not read.
py::array positions(const py::object& index, const py::object& keys) {
  KeyColumn learned = read_keys(index);
  KeyColumn probes = read_keys(keys);
  if (learned.kind == KeyColumn::Kind::Other || probes.kind == KeyColumn::Kind::Other)
    return global("np").attr("asarray")(index.attr("get_indexer")(keys), "dtype"_a = "int64");
  if (learned.is_number() && probes.is_number()) {
    switch (learned.kind) {
      case KeyColumn::Kind::Signed: return to_array(lookup_numbers<std::int64_t>(learned, probes));
      case KeyColumn::Kind::Unsigned: return to_array(lookup_numbers<std::uint64_t>(learned, probes));
      default: return to_array(lookup_numbers<double>(learned, probes));
    }
  }
  if (learned.kind == KeyColumn::Kind::Text && probes.kind == KeyColumn::Kind::Text)
    return to_array(kernels::lookup_keys(learned.texts.data(), learned.size(), probes.texts.data(),
                                         probes.missing.data(), probes.size()));
  // A text never equals a number label.
  return to_array(std::vector<std::int64_t>(probes.size(), -1));
}

}  // namespace

py::object lookup(const py::object& table, const py::object& keys) {
  py::object pd = global("pd"), np = global("np");
  py::object index = table.attr("index");
  py::array_t<std::int64_t> pos = positions(index, keys);
  py::object values = np.attr("asarray")(table);
  const std::int64_t* p = pos.data();
  bool all_found = true;
  for (py::ssize_t i = 0; i < pos.size(); ++i)
    if (p[i] < 0) {
      all_found = false;
      break;
    }
  if (all_found)
    return pd.attr("Series")(values.attr("take")(pos), "index"_a = index.attr("take")(pos),
                             "name"_a = table.attr("name"));
  // Unseen keys give NaN in the type a reindexing gives: integers widen to
  // float64, floats keep their type, anything else becomes object.
  const char kind = py::array(values).dtype().kind();
  py::object fill_type = (kind == 'f' || kind == 'c') ? values.attr("dtype")
                         : (kind == 'i' || kind == 'u') ? np.attr("dtype")("float64")
                                                        : np.attr("dtype")("object");
  py::object out = np.attr("full")(pos.size(), np.attr("nan"), "dtype"_a = fill_type);
  py::object found = pos.attr("__ge__")(0);
  out.attr("__setitem__")(found, values.attr("take")(pos.attr("__getitem__")(found)));
  return pd.attr("Series")(out, "index"_a = pd.attr("Index")(keys, "name"_a = index.attr("name")),
                           "name"_a = table.attr("name"));
}

py::object frame_of(const py::object& X) {
  py::object np = global("np");
  py::object data = X;
  if (py::isinstance(X, np.attr("ndarray")) && !py::bool_(X.attr("dtype").attr("isnative")))
    data = X.attr("astype")(X.attr("dtype").attr("newbyteorder")("="));
  return global("pd").attr("DataFrame")(data);
}

}  // namespace ql::feature_forge_more
