// Frequency and the five group-by aggregates: a table learned per distinct
// key, then looked up by label for every row.
//
// Columns whose keys and values the kernels read (numbers in any byte order
// and layout, texts with None or NaN for missing, and object columns of
// plain Python numbers, read with the library's object arithmetic) are
// grouped natively; any other column goes through the frame library's own
// group-by, so the learned table is the same either way. Text keys never reach that group-by: it
// reads a column of texts through their UTF-8 form and reads freed memory
// on texts that have none (a lone surrogate). Where the library still has
// to aggregate (values the kernels do not read, other frame shapes), it is
// given each row's key rank in place of the texts, which forms the same
// groups in the same order, and the table gets the texts back as its index.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "brisel/transforms/feature_forge_more/components.hpp"
#include "brisel/transforms/feature_forge_more/key_column.hpp"
#include "common/pyinterop.hpp"
#include "kernels/group_stats.hpp"

namespace ql::feature_forge_more {

using namespace pybind11::literals;

namespace {

bool is_list_like(const py::object& x) {
  return py::bool_(py::module_::import("pandas.api.types").attr("is_list_like")(x));
}

// `table[x]` by label: a key that is not in the table gives NaN. Keys are
// taken as the table's own lookup takes them: a tuple is one key, and a
// collection that is not an array, list or index (a dict, a set) gives the
// keys it iterates.
py::object lookup_label(const py::object& table, const py::object& x) {
  py::object pd = globals("pd");
  if (py::isinstance(x, pd.attr("Series"))) return lookup(table, x);
  if (!py::isinstance<py::tuple>(x) && is_list_like(x)) {
    const bool sequence = py::isinstance<py::list>(x) || py::isinstance(x, globals("np").attr("ndarray")) ||
                          py::isinstance(x, pd.attr("Index")) ||
                          py::isinstance(x, pd.attr("api").attr("extensions").attr("ExtensionArray"));
    return lookup(table, pd.attr("Series")(sequence ? x : py::list(x)));
  }
  py::object one = lookup(table, pd.attr("Series")(py::make_tuple(x), "dtype"_a = "object").attr("infer_objects")());
  return one.attr("iloc")[py::int_(0)];
}

py::object column_at(const py::object& df, int i) { return df.attr("iloc")[py::make_tuple(py::slice(), i)]; }

py::object first_column(const py::object& X) { return column_at(frame_of(X), 0); }

template <class T>
py::array key_ranks(const kernels::KeyGroups& groups, T missing) {
  py::array_t<T> ranks(static_cast<py::ssize_t>(groups.codes.size()));
  kernels::key_ranks(groups, missing, ranks.mutable_data());
  return ranks;
}

// `group(frame)`, the library's group-by of a frame on its first column,
// run on the frame with each row's key rank in that column; the table is
// then indexed by the keys. Integer ranks group fastest; a missing key needs
// NaN, so float ranks then.
template <class Group>
py::object ranked_table(const py::object& df, const KeyColumn& keys, const kernels::KeyGroups& groups,
                        const py::object& label, Group group) {
  const auto& codes = groups.codes;
  py::array ranks = std::find(codes.begin(), codes.end(), -1) == codes.end()
                        ? key_ranks<std::int64_t>(groups, -1)
                        : key_ranks(groups, std::numeric_limits<double>::quiet_NaN());
  py::object ranked = df.attr("copy")("deep"_a = false);
  ranked.attr("isetitem")(0, ranks);
  return group(ranked).attr("set_axis")(group_index(keys, groups, label));
}

}  // namespace

// Frequency ------------------------------------------------------------------

py::object Frequency::fit(py::object self, py::object X, py::object) {
  py::object df = frame_of(X);
  py::object columns = df.attr("columns");
  py::object label = columns[py::int_(0)];
  auto count = [&](const py::object& frame) -> py::object {
    py::list by;
    by.append(label);
    return frame.attr("groupby")(by)[label].attr("count")();
  };
  KeyColumn keys = read_keys(column_at(df, 0));
  const bool native = py::bool_(columns.attr("is_unique"));
  if (keys.kind == KeyColumn::Kind::Other || (!native && keys.kind != KeyColumn::Kind::Text)) {
    self.attr("hsh_") = count(df);
    return self;
  }
  if (native) {
    std::vector<std::int64_t> counts;
    const kernels::KeyGroups groups = count_groups(keys, counts);
    self.attr("hsh_") = globals("pd").attr("Series")(in_key_order(counts, groups),
                                                    "index"_a = group_index(keys, groups, label), "name"_a = label);
  } else {
    self.attr("hsh_") = ranked_table(df, keys, group_keys(keys), label, count);
  }
  return self;
}

py::object Frequency::transform(py::object self, py::object X) {
  return self.attr("get_hsh")(first_column(X));
}

py::object Frequency::get_hsh(py::object self, py::object x) { return lookup_label(self.attr("hsh_"), x); }

// Group-by aggregates --------------------------------------------------------

namespace {

const char* stat_name(Stat s) {
  switch (s) {
    case Stat::Mean: return "mean";
    case Stat::Std: return "std";
    case Stat::Median: return "median";
    case Stat::Min: return "min";
    case Stat::Max: return "max";
  }
  return "";
}

// The statistic of an object column of plain numbers per group, or None
// where the library's answer is not the kernels' (see object_group_stats).
py::object object_stat(Stat s, const kernels::KeyGroups& groups, const py::array& values) {
  kernels::NumberObjects v;
  const std::size_t k = groups.first_row.size();
  if (k == 0 || !read_number_objects(values, v)) return py::none();
  const std::int64_t* codes = groups.codes.data();
  const kernels::Column<double> floats(v.floats.data(), v.floats.size());
  switch (s) {
    case Stat::Mean: {
      bool exact = true;
      auto out = kernels::group_mean_of_objects(codes, v, k, exact);
      if (!exact) return py::none();
      return in_key_order(out, groups);
    }
    case Stat::Std: {
      std::vector<double> out = kernels::group_variance(codes, floats, k);
      // The library warns on the root of a negative variance (values that overflow).
      if (std::any_of(out.begin(), out.end(), [](double var) { return var < 0; })) return py::none();
      for (double& var : out) var = std::sqrt(var);
      return in_key_order(out, groups);
    }
    case Stat::Median: {
      // The library warns on a group without values.
      if (!kernels::every_group_has_a_value(codes, v, k)) return py::none();
      // Its average of the middle values starts from 0.0.
      return in_key_order(kernels::group_median(codes, floats, k, true), groups);
    }
    case Stat::Min:
    case Stat::Max: {
      const bool smallest = s == Stat::Min;
      if (v.any_flag) return py::none();  // flags beside numbers give an object table
      if (!v.any_float && !v.any_missing) {  // integers alone
        if (v.integers.empty()) {  // held exactly by their floats
          auto out = smallest ? kernels::group_min(codes, floats, k) : kernels::group_max(codes, floats, k);
          return in_key_order(std::vector<std::int64_t>(out.begin(), out.end()), groups);
        }
        const kernels::Column<std::int64_t> ints(v.integers.data(), v.integers.size());
        return in_key_order(smallest ? kernels::group_min(codes, ints, k) : kernels::group_max(codes, ints, k), groups);
      }
      if (v.any_wide_integer) return py::none();  // compared with floats exactly, and written as floats
      kernels::ObjectExtremes e = kernels::group_extreme_of_objects(codes, v, k, smallest);
      // The table holds ints when every extreme is an int, else floats (a
      // group without values gives NaN).
      const bool whole = std::all_of(e.kinds.begin(), e.kinds.end(),
                                     [](std::uint8_t kind) { return kind == kernels::NumberObjects::Integer; });
      if (whole) return in_key_order(e.integers, groups);
      return in_key_order(e.floats, groups);
    }
  }
  return py::none();
}

// The statistic of the value column per group, or None when the kernels do
// not compute it for this column type exactly as the library does.
py::object native_stat(Stat s, const kernels::KeyGroups& groups, const py::object& column) {
  py::object np = globals("np");
  py::object dtype = column.attr("dtype");
  if (!py::isinstance(dtype, np.attr("dtype"))) return py::none();
  py::array values = np.attr("asarray")(column);
  const char kind = values.dtype().kind();
  if (kind == 'O') return object_stat(s, groups, values);
  const auto size = values.dtype().itemsize();
  const std::int64_t* codes = groups.codes.data();
  const std::size_t k = groups.first_row.size();
  const bool integer = kind == 'i' || (kind == 'u' && size <= 4);
  if (s == Stat::Min || s == Stat::Max) {
    if (integer) {
      py::array v = native_view<std::int64_t>(values);
      auto out = s == Stat::Min ? kernels::group_min(codes, column_of<std::int64_t>(v), k)
                                : kernels::group_max(codes, column_of<std::int64_t>(v), k);
      // The extremes keep the column's integer type.
      return in_key_order(out, groups).attr("astype")(native_dtype(dtype));
    }
    if (!(kind == 'f' && size == 8)) return py::none();
  } else if (!(kind == 'f' && size == 8) && kind != 'i' && kind != 'u') {
    return py::none();
  }
  // Integers are averaged as float64, as the library does.
  py::array v = native_view<double>(values);
  const kernels::Column<double> d = column_of<double>(v);
  switch (s) {
    case Stat::Mean: return in_key_order(kernels::group_mean(codes, d, k), groups);
    case Stat::Std: return in_key_order(kernels::group_std(codes, d, k), groups);
    case Stat::Median: return in_key_order(kernels::group_median(codes, d, k), groups);
    case Stat::Min: return in_key_order(kernels::group_min(codes, d, k), groups);
    case Stat::Max: return in_key_order(kernels::group_max(codes, d, k), groups);
  }
  return py::none();
}

// The learned table: from the kernels where they read the key and value
// columns, else from the library's group-by.
py::object group_table(Stat s, const py::object& df, const py::object& columns) {
  auto aggregate = [&](const py::object& frame) -> py::object {
    return frame.attr("groupby")(columns[py::int_(0)]).attr(stat_name(s))()[columns[py::int_(1)]];
  };
  if (py::len(columns) == 0) return aggregate(df);  // fails as the library does
  KeyColumn keys = read_keys(column_at(df, 0));
  const bool native = py::len(columns) == 2 && py::bool_(columns.attr("is_unique"));
  if (keys.kind == KeyColumn::Kind::Other || (!native && keys.kind != KeyColumn::Kind::Text)) return aggregate(df);
  kernels::KeyGroups groups = group_keys(keys);
  if (native) {
    // The keys are read before the statistic: the median may poll for a stop,
    // and a signal handler may then resize or free the arrays they lie in.
    py::object index = group_index(keys, groups, columns[py::int_(0)]);
    py::object stats = native_stat(s, groups, column_at(df, 1));
    if (!stats.is_none())
      return globals("pd").attr("Series")(stats, "index"_a = index, "name"_a = columns[py::int_(1)]);
    if (keys.kind != KeyColumn::Kind::Text) return aggregate(df);
  }
  return ranked_table(df, keys, groups, columns[py::int_(0)], aggregate);
}

}  // namespace

template <Stat S>
py::object GroupBy<S>::fit(py::object self, py::object X, py::object) {
  py::object df = frame_of(X);
  py::object columns = df.attr("columns");
  try {
    self.attr("aggs") = group_table(S, df, columns);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    ql::print(columns);
    throw;
  }
  return self;
}

template <Stat S>
py::object GroupBy<S>::transform(py::object self, py::object X) {
  return self.attr("get_val")(first_column(X));
}

template <Stat S>
py::object GroupBy<S>::get_val(py::object self, py::object x) {
  return lookup_label(self.attr("aggs"), x);
}

template struct GroupBy<Stat::Mean>;
template struct GroupBy<Stat::Std>;
template struct GroupBy<Stat::Median>;
template struct GroupBy<Stat::Min>;
template struct GroupBy<Stat::Max>;

}  // namespace ql::feature_forge_more
