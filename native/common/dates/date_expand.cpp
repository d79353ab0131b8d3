#include "common/dates/date_expand.hpp"

#include <pybind11/numpy.h>

#include <map>
#include <string>
#include <vector>

#include "common/dates/date_column.hpp"
#include "common/live_objects.hpp"
#include "common/pyinterop.hpp"
#include "kernels/column_view.hpp"

namespace ql::dates {

namespace {

struct OptionEntry {
  const char* name;
  DateStage stage;
  bool short_list;
};

// The fourteen options in the order the stages run; "FloatTimestamp" picks
// its stage by the 32-bit switch.
const OptionEntry kOptions[] = {
    {"Datetime", DateStage::Datetime, false},
    {"DateToFloatTimestamp", DateStage::ToFloatTimestamp, false},
    {"DateToTimestamp", DateStage::ToTimestamp, false},
    {"Timestamp", DateStage::Timestamp, false},
    {"FloatTimestamp", DateStage::FloatTimestamp32, true},
    {"Year", DateStage::Year, true},
    {"Month", DateStage::Month, true},
    {"Week", DateStage::Week, true},
    {"DayOfYear", DateStage::DayOfYear, true},
    {"DayOfMonth", DateStage::Day, true},
    {"DayOfWeek", DateStage::DayOfWeek, true},
    {"Hour", DateStage::Hour, true},
    {"Minute", DateStage::Minute, true},
    {"Second", DateStage::Second, true},
};

// The interpreter's `item in container`.
bool contains(py::handle container, py::handle item) {
  const int r = PySequence_Contains(container.ptr(), item.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

struct Step {
  py::str option;
  DateStage stage;
  bool delete_after;  // the stage is built with the deletion switch on
};

// Column references that are plain integers, read once; false for anything
// else (the stages' own handling then applies).
bool integer_refs(py::handle refs, std::vector<py::object>& objs, std::vector<long long>& values) {
  if (!PyList_CheckExact(refs.ptr()) && !PyTuple_CheckExact(refs.ptr())) return false;
  py::object np_integer = py::module_::import("numpy").attr("integer");
  for (py::handle r : refs) {
    const bool plain = PyLong_Check(r.ptr()) && !PyBool_Check(r.ptr());
    if (!plain && !py::isinstance(r, np_integer)) return false;
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(r.ptr()));
    if (!index) {
      PyErr_Clear();
      return false;
    }
    const long long v = PyLong_AsLongLong(index.ptr());
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    objs.push_back(py::reinterpret_borrow<py::object>(r));
    values.push_back(v);
  }
  return true;
}

// Whether each generated column (stage by stage, date column by date column)
// is not constant, where every column read natively; false otherwise.
bool constancy_of(const std::map<long long, DateColumn>& read, const std::vector<long long>& refs,
                  const std::vector<Step>& steps, std::vector<std::uint8_t>& not_constant) {
  std::vector<DateStage> stages;
  for (const Step& s : steps) stages.push_back(s.stage);
  std::vector<std::vector<std::uint8_t>> per_ref(refs.size());
  for (size_t j = 0; j < refs.size(); ++j) {
    const DateColumn& col = read.at(refs[j]);
    if (!col.naive || !naive_stages_not_constant(col, stages, per_ref[j])) return false;
  }
  not_constant.assign(steps.size() * refs.size(), 0);
  for (size_t s = 0; s < steps.size(); ++s)
    for (size_t j = 0; j < refs.size(); ++j) not_constant[s * refs.size() + j] = per_ref[j][s];
  return true;
}

// All parts written once into an object array of the final width: the source
// columns that stay, then one column per stage and date column. Object arrays
// keep every entry through NumPy's stacking, so this equals stage-by-stage stacking.
// With `not_constant`, where every date column reads natively and its stages'
// constancy can be read from the instants, only that is worked out (column by
// column, as they would stand in the array) and None returned.
py::object expand_object_array(const py::array& X, const std::vector<py::object>& ref_objs,
                               const std::vector<long long>& refs, const std::vector<Step>& steps,
                               py::handle markers, std::vector<std::uint8_t>* not_constant, Py_ssize_t& width_out) {
  const Py_ssize_t n = X.shape(0);
  const Py_ssize_t ncols = X.shape(1);
  const bool drop = !steps.empty() && steps.back().delete_after;
  std::vector<Py_ssize_t> kept;
  for (Py_ssize_t k = 0; k < ncols; ++k) {
    bool is_ref = false;
    for (long long r : refs) is_ref = is_ref || r == k;
    if (!drop || !is_ref) kept.push_back(k);
  }
  const Py_ssize_t width = static_cast<Py_ssize_t>(kept.size() + steps.size() * refs.size());
  width_out = width;
  // The date columns are read, and pandas' results taken, in the order the
  // stages would take them, so the first failure is the one they would meet.
  std::map<long long, DateColumn> read;
  std::vector<py::object> library_results(steps.size() * refs.size());
  for (size_t s = 0; s < steps.size(); ++s) {
    for (size_t j = 0; j < refs.size(); ++j) {
      auto it = read.find(refs[j]);
      if (it == read.end()) {
        py::object column = X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), ref_objs[j])];
        it = read.emplace(refs[j], read_date_column(column, markers)).first;
      }
      if (!it->second.naive) library_results[s * refs.size() + j] = date_stage_result(it->second, steps[s].stage);
    }
  }
  if (not_constant && constancy_of(read, refs, steps, *not_constant)) return py::none();
  // Reading may have run the entries' own code (a comparison with a marker,
  // pandas' conversion), which may have resized X: its columns are copied
  // only from X as it was measured.
  if (X.ndim() != 2 || X.shape(0) != n || X.shape(1) != ncols) raise_resized();
  py::module_ np = py::module_::import("numpy");
  py::array out = np.attr("empty")(py::make_tuple(n, width), py::arg("dtype") = py::dtype("O"));
  PyObject** o = static_cast<PyObject**>(out.mutable_data());
  // X's own columns are copied once the columns were read, as the stages
  // stack them after reading (the reading may run an odd entry's code).
  const char* xbase = static_cast<const char*>(X.data());
  for (size_t p = 0; p < kept.size(); ++p) {
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* v = kernels::load<PyObject*>(xbase + i * X.strides(0) + kept[p] * X.strides(1));
      Py_XINCREF(v);
      Py_XSETREF(o[i * width + static_cast<Py_ssize_t>(p)], v);
    }
  }
  const Py_ssize_t first_new = static_cast<Py_ssize_t>(kept.size());
  const Py_ssize_t m = static_cast<Py_ssize_t>(refs.size());
  for (size_t j = 0; j < refs.size(); ++j) {
    const DateColumn& col = read.at(refs[j]);
    if (col.naive) {
      std::vector<DateStage> stages;
      std::vector<Py_ssize_t> offsets;
      for (size_t s = 0; s < steps.size(); ++s) {
        stages.push_back(steps[s].stage);
        offsets.push_back(first_new + static_cast<Py_ssize_t>(s) * m + static_cast<Py_ssize_t>(j));
      }
      write_naive_objects(col, stages, offsets, o, width);
    } else {
      for (size_t s = 0; s < steps.size(); ++s)
        write_result_objects(library_results[s * refs.size() + j], static_cast<size_t>(n),
                             o + first_new + static_cast<Py_ssize_t>(s) * m + static_cast<Py_ssize_t>(j), width);
    }
  }
  return std::move(out);
}

// Stage after stage, each stacking its columns on the array the stage before returned.
py::object expand_stacking(py::object X, py::handle date_column_indices, const std::vector<py::object>& ref_objs,
                           const std::vector<Step>& steps, py::handle markers) {
  py::module_ np = py::module_::import("numpy");
  py::object current = X;
  for (const Step& step : steps) {
    for (const py::object& ref : ref_objs) {
      py::object column = current[py::make_tuple(py::slice(py::none(), py::none(), py::none()), ref)];
      py::object result = date_stage_result(read_date_column(column, markers), step.stage);
      current = np.attr("column_stack")(py::make_tuple(current, result));
    }
    if (step.delete_after) current = np.attr("delete")(current, date_column_indices, 1);
  }
  return current;
}

// The stages themselves, for column references that are not plain integers.
py::object expand_with_stages(py::object X, py::handle date_column_indices, const std::vector<Step>& steps) {
  py::module_ clock = py::module_::import("quarn_libs.transformers.date_time.clock_parts");
  py::object current = X;
  for (const Step& step : steps) {
    py::object stage = clock.attr(stage_class_name(step.stage))(
        py::arg("cols_to_be_transformed") = date_column_indices, py::arg("delete_source_columns") = step.delete_after);
    current = stage.attr("fit_transform")(current);
  }
  return current;
}

size_t reference_count(py::handle refs) {
  if (PyLong_Check(refs.ptr())) return 1;
  const Py_ssize_t n = PyObject_Length(refs.ptr());
  if (n < 0) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<size_t>(n);
}

}  // namespace

Expansion expand_dates(py::object X, py::object date_column_indices, py::object options,
                       py::object delete_source_columns, py::object column_headers_list,
                       py::object one_timestamp_type_flag, py::object float32_processing_flag,
                       py::handle given_markers, bool constancy_only) {
  // Every date column is read with the markers as the list stood at the call.
  const py::object markers = markers_now(given_markers);
  // One text is one option: `in` on a text would match it as a substring
  // ("Year" inside "DayOfYear").
  if (PyUnicode_Check(options.ptr())) {
    py::list one;
    one.append(options);
    options = one;
  }
  py::list all_supported;
  py::list short_list;
  for (const OptionEntry& e : kOptions) {
    all_supported.append(py::str(e.name));
    if (e.short_list) short_list.append(py::str(e.name));
  }
  const py::str all("all");
  const bool all_given = contains(options, all);
  py::list supported = (all_given && truth(one_timestamp_type_flag)) ? short_list : all_supported;

  Expansion result;
  const bool headers_given = !column_headers_list.is_none() && truth(column_headers_list);
  result.headers = headers_given ? column_headers_list.attr("copy")() : py::list();
  result.array = X;
  if (date_column_indices.is_none() || !truth(date_column_indices)) return result;

  const bool deleting = truth(delete_source_columns);
  long long countdown = -1;
  if (deleting) {
    countdown = 0;
    if (all_given) {
      countdown = static_cast<long long>(py::len(supported));
    } else {
      py::list counted;
      for (py::handle option : options) {
        if (contains(supported, option)) {
          if (!contains(counted, option)) {
            counted.append(option);
            ++countdown;
          }
        } else {
          ql::print(py::str("\n") + py::reinterpret_borrow<py::object>(option) + py::str(": Invalid aggregation"));
        }
      }
    }
    if (countdown == 0) {
      ql::print(py::str("\nValid date aggregations: \n"));
      ql::print(supported);
      ql::print(py::str("\nNo valid date aggregations were found in options. No transforms are applied"));
      return result;
    }
  }

  const bool float32 = truth(float32_processing_flag);
  std::vector<Step> steps;
  bool switch_on = false;
  for (py::handle option : supported) {
    if (!all_given && !contains(options, option)) continue;
    --countdown;
    if (deleting && countdown == 0) switch_on = true;
    const std::string name = py::str(option);
    DateStage stage = DateStage::Datetime;
    for (const OptionEntry& e : kOptions)
      if (name == e.name) stage = e.stage;
    if (name == "FloatTimestamp") stage = float32 ? DateStage::FloatTimestamp32 : DateStage::FloatTimestamp;
    steps.push_back({py::reinterpret_borrow<py::str>(option), stage, switch_on});
  }

  if (!steps.empty()) {
    std::vector<py::object> ref_objs;
    std::vector<long long> refs;
    const bool plain_array = Py_TYPE(X.ptr()) == reinterpret_cast<PyTypeObject*>(
                                                      py::module_::import("numpy").attr("ndarray").ptr()) &&
                             py::reinterpret_borrow<py::array>(X).ndim() == 2;
    if (plain_array && integer_refs(date_column_indices, ref_objs, refs)) {
      py::array a = py::reinterpret_borrow<py::array>(X);
      bool in_range = true;
      for (long long r : refs) in_range = in_range && r >= 0 && r < a.shape(1);
      bool late_delete_only = true;
      for (size_t s = 0; s + 1 < steps.size(); ++s) late_delete_only = late_delete_only && !steps[s].delete_after;
      if (a.dtype().kind() == 'O' && in_range && late_delete_only)
        result.array = expand_object_array(a, ref_objs, refs, steps, markers,
                                           constancy_only ? &result.not_constant : nullptr, result.width);
      else
        result.array = expand_stacking(X, date_column_indices, ref_objs, steps, markers);
    } else {
      result.array = expand_with_stages(X, date_column_indices, steps);
    }
    result.generated = steps.size() * reference_count(date_column_indices);
  }

  if (headers_given) {
    for (size_t i = 0; i < steps.size(); ++i) {
      size_t j = 0;
      for (py::handle c : date_column_indices) {
        py::object source = result.headers[c];
        result.headers.attr("append")(py::str("NewDateFeature_{}_{}({})").format(i + j, steps[i].option, source));
        ++j;
      }
    }
    if (deleting) {
      py::list kept;
      Py_ssize_t k = 0;
      for (py::handle h : result.headers) {
        if (!contains(date_column_indices, py::int_(k))) kept.append(h);
        ++k;
      }
      result.headers = kept;
    }
  }
  return result;
}

}  // namespace ql::dates
