// class FCplus: the column-kind and dataset-kind checks, static methods only,
// in the order of the class body.
#include "utils/prep_kernels/fcplus.hpp"

#include "common/annotate.hpp"
#include "common/pyclass.hpp"
#include "utils/prep_kernels/fcplus_members.hpp"

namespace ql::prep_kernels {

// Builds FCplus on module `m` and returns nothing: each static method is registered with its
// parameter names, where a plain string is a required parameter and a `{name, value}` pair gives
// its default, and each lambda reads the call's arguments from `a` by position in that same order
// and forwards them unchanged to the function of the same name in `fcplus`.
void define_FCplus(py::module_& m) {
  using namespace fcplus;
  // The one default for every optional `missing_values_reference_list`, `X` and `name` parameter
  // below, so leaving any of them out passes None on to the check.
  const py::object none = py::none();
  // The markers parameter's name, shared by every method that takes the markers, so their keyword
  // stays spelled alike across the class.
  const char* markers = "missing_values_reference_list";

  // `finish()` ends the chain and yields the class object held in `cls`; the annotations below are
  // set on that object, so they can only follow it. Defaults worked through:
  // `is_num_column_categorical(dfc)` reaches its function with `a[1]` = 100 and `a[2]` = 0.1, and
  // `getClasses(y)` with `a[1]` = True and `a[2]` = None.
  py::object cls =
      ql::Class(m, "FCplus")
          .static_method("is_column_datetime", {"column"}, [](const Args& a) { return is_column_datetime(a[0]); })
          .static_method("is_num_column_categorical", {"dfc", {"uni_max", py::int_(100)}, {"uni_ratio", py::float_(0.1)}},
                         [](const Args& a) { return is_num_column_categorical(a[0], a[1], a[2]); })
          .static_method("is_column_categorical", {"y", {markers, none}},
                         [](const Args& a) { return is_column_categorical(a[0], a[1]); })
          .static_method("find_categorical_columns", {"X", {markers, none}},
                         [](const Args& a) { return find_categorical_columns(a[0], a[1]); })
          .static_method("is_numerical", {"y", {markers, none}}, [](const Args& a) { return is_numerical(a[0], a[1]); })
          .static_method("find_numerical_columns", {"X", {markers, none}},
                         [](const Args& a) { return find_numerical_columns(a[0], a[1]); })
          .static_method("is_dataset_for_classification", {"y", {"X", none}, {markers, none}},
                         [](const Args& a) { return is_dataset_for_classification(a[0], a[1], a[2]); })
          .static_method("is_dataset_preprocessed", {"X", {markers, none}},
                         [](const Args& a) { return is_dataset_preprocessed(a[0], a[1]); })
          .static_method("is_dataset_missing", {"X", {markers, none}},
                         [](const Args& a) { return is_dataset_missing(a[0], a[1]); })
          .static_method("get_dataset_missing_columns", {"X", {markers, none}},
                         [](const Args& a) { return get_dataset_missing_columns(a[0], a[1]); })
          .static_method("is_dataset_numeric", {"X", {markers, none}},
                         [](const Args& a) { return is_dataset_numeric(a[0], a[1]); })
          .static_method("get_dataset_non_numeric_columns", {"X", {markers, none}},
                         [](const Args& a) { return get_dataset_non_numeric_columns(a[0], a[1]); })
          .static_method("check_statistics",
                         {"dfc", "mean_value", "std_value", "min_value", "max_value", "num_stds", "unit_factors_list"},
                         [](const Args& a) { return check_statistics(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); })
          .static_method("is_column_missing", {"column", {markers, none}},
                         [](const Args& a) { return is_column_missing(a[0], a[1]); })
          .static_method("is_column_sex", {"dfc"}, [](const Args& a) { return is_column_sex(a[0]); })
          .static_method("is_column_height", {"dfc"}, [](const Args& a) { return is_column_height(a[0]); })
          .static_method("is_column_weight", {"dfc"}, [](const Args& a) { return is_column_weight(a[0]); })
          .static_method("is_column_age", {"dfc", {markers, none}}, [](const Args& a) { return is_column_age(a[0], a[1]); })
          .static_method("is_column_timestamp", {"series"}, [](const Args& a) { return is_column_timestamp(a[0]); })
          .static_method("is_column_positive", {"dfc"}, [](const Args& a) { return is_column_positive(a[0]); })
          .static_method("is_column_non_negative", {"dfc"}, [](const Args& a) { return is_column_non_negative(a[0]); })
          .static_method("is_column_not_all_non_negative", {"dfc"},
                         [](const Args& a) { return is_column_not_all_non_negative(a[0]); })
          .static_method("is_column_lt80pc_unique_int", {"dfc"},
                         [](const Args& a) { return is_column_lt80pc_unique_int(a[0]); })
          .static_method("is_column_constant", {"dfc"}, [](const Args& a) { return is_column_constant(a[0]); })
          .static_method("is_column_categorical_mult_cats", {"dfc", {markers, none}},
                         [](const Args& a) { return is_column_categorical_mult_cats(a[0], a[1]); })
          .static_method("is_column_not_categorical", {"dfc", {markers, none}},
                         [](const Args& a) { return is_column_not_categorical(a[0], a[1]); })
          .static_method("is_column_string", {"column", {markers, none}},
                         [](const Args& a) { return is_column_string(a[0], a[1]); })
          .static_method("is_column_string_in_datetime_format", {"column"},
                         [](const Args& a) { return is_column_string_in_datetime_format(a[0]); })
          .static_method("is_column_epoch", {"column"}, [](const Args& a) { return is_column_epoch(a[0]); })
          .static_method("is_column_longitude", {"column", {"name", none}},
                         [](const Args& a) { return is_column_longitude(a[0], a[1]); })
          .static_method("is_column_latitude", {"column", {"name", none}},
                         [](const Args& a) { return is_column_latitude(a[0], a[1]); })
          .static_method("is_column_distance", {"column"}, [](const Args& a) { return is_column_distance(a[0]); })
          .static_method("getClasses", {"y", {"exclude_missing_class_flag", py::bool_(true)}, {markers, none}},
                         [](const Args& a) { return getClasses(a[0], a[1], a[2]); })
          .finish();

  // The annotations the class body declares (stored, never enforced).
  const py::object ndarray = py::module_::import("numpy").attr("ndarray");
  // The interpreter's `bool` type as an object; borrowing takes a new reference, so the statically
  // allocated type is never released when `boolean` goes out of scope.
  const py::object boolean = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));
  // Each pair maps a parameter name to its annotation, and the key "return" sets the return
  // annotation; only the names listed are annotated, so here `missing_values_reference_list` gets
  // none.
  annotate_member(cls, "is_column_categorical", {{"y", ndarray}, {"return", boolean}});
  // Only `X` is annotated: this method and the other column finders below get no return
  // annotation.
  annotate_member(cls, "find_categorical_columns", {{"X", ndarray}});
  annotate_member(cls, "is_numerical", {{"y", ndarray}, {"return", boolean}});
  annotate_member(cls, "find_numerical_columns", {{"X", ndarray}});
  // Both `y` and the optional `X` are annotated with ndarray, even though `X` defaults to None.
  annotate_member(cls, "is_dataset_for_classification", {{"y", ndarray}, {"X", ndarray}, {"return", boolean}});
  annotate_member(cls, "is_dataset_preprocessed", {{"X", ndarray}, {"return", boolean}});
  annotate_member(cls, "is_dataset_missing", {{"X", ndarray}, {"return", boolean}});
  annotate_member(cls, "get_dataset_missing_columns", {{"X", ndarray}});
  annotate_member(cls, "is_dataset_numeric", {{"X", ndarray}, {"return", boolean}});
  annotate_member(cls, "get_dataset_non_numeric_columns", {{"X", ndarray}});
  // Only the return is annotated; `column` and the markers stay unannotated.
  annotate_member(cls, "is_column_missing", {{"return", boolean}});
  annotate_member(cls, "is_column_positive", {{"return", boolean}});
  // `getClasses` gets only `y`, leaving its flag, its markers and its return unannotated. Methods
  // not named in any call here, such as `is_column_datetime` or `check_statistics`, carry no
  // annotations at all.
  annotate_member(cls, "getClasses", {{"y", ndarray}});
}

}  // namespace ql::prep_kernels
