"""Edges of the feature-engineering foundations: descriptor spaces whose ids
change in place or repeat, selection counts beyond 64 bits, the diagnostics
of MakeDFReady, hostile arrays for the NaN zeroing, and the dtype lists and
naming that the two FrameTools classes share."""
import inspect
import random

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import ff_space_reference as ref
from hostile_inputs import byte_swapped
from quarn_libs.brisel.transforms import feature_forge as ff
from quarn_libs.brisel.transforms.feature_forge import (
    FS1, CandidatesSpaceDescriptor, FrameTools, MakeDFReady)
from quarn_libs.utils import frame_tools


def space(*dims):
    d = CandidatesSpaceDescriptor()
    for ids in dims:
        d.add_dimension_spec(ids)
    return d


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as e:  # the kind of failure is part of the answer
        return type(e)


def test_ids_changed_in_place_are_seen():
    first, second = [0, 1, 2], [0, 1, 2]
    d = space(first, second)
    assert d.get_size() == 6 and d.get_candidate(0) == (1, 0)
    second[0] = 7                          # same length, other ids
    assert d.get_size() == 7
    assert d.get_candidate(0) == ref.candidate({0: first, 1: second}, 0)
    shared = [0, 1, 2]
    d = space(shared, shared)
    assert d.get_size() == 6
    shared[:] = [5, 6, 7]
    assert [d.get_candidate(i) for i in range(6)] == \
        [ref.candidate({0: shared, 1: shared}, i) for i in range(6)]
    ids = {0, 1}
    d = space(ids, [1])
    assert d.get_candidate(0) == (0, 1)
    ids.discard(0)
    ids.add(3)
    assert d.get_candidate(0) == (3, 1)


dims_strategy = st.lists(
    st.lists(st.integers(-3, 6), max_size=6),   # repeats and any order allowed
    min_size=1, max_size=4)


@settings(max_examples=150, deadline=None)
@given(dims_strategy)
def test_spaces_agree_with_the_tree_maps(dims):
    as_dict = dict(enumerate(dims))
    d = space(*dims)
    size = d.get_size()
    expected = 0 if not dims[0] else ref.cumul(ref.tree(as_dict), len(dims))[()][1]
    assert size == expected
    for index in list(range(size)) + [size, -1]:
        assert outcome(d.get_candidate, index) == outcome(ref.candidate, as_dict, index)


def test_repeated_first_position_ids_fail_as_the_maps_do():
    d = space([0, 0], [0])
    assert d.get_size() == 1
    with pytest.raises(ZeroDivisionError):
        d.get_candidate(0)
    # The tree maps, asked directly, agree.
    tree = d.get_tree_desc()
    with pytest.raises(ZeroDivisionError):
        d._get_candidate(d.compute_cumul_left_tree_size(tree), tree, 0)


def test_selection_count_beyond_64_bits_keeps_every_column():
    selector = FS1([1], 10**30, "regression")
    selector.k_ = 10**30
    selector.find_k_top_indices([0.5, 0.1, 0.9])
    assert selector.cols_to_keep_final_ == [0, 1, 2]
    selector.k_ = -(10**30)
    selector.find_k_top_indices([0.5, 0.1, 0.9])
    assert selector.cols_to_keep_final_ == [1]


def test_make_df_ready_without_positions_reports_the_missing_attribute(capsys):
    stage = MakeDFReady()
    stage.run_ = True                      # a fit that failed before listing positions
    with pytest.raises(AttributeError, match="numeric_colids_"):
        stage.transform(pd.DataFrame({"a": [1], "b": [2]}))
    assert capsys.readouterr().out == "present columns: 2\n"


def unaligned(values):
    raw = np.array(values, dtype=np.float64).tobytes()
    col = np.frombuffer(bytearray(b"\0" + raw), dtype=np.float64, offset=1)
    assert not col.flags.aligned and col.flags.writeable
    return col


@pytest.mark.parametrize("make", [
    lambda v: np.array(v, dtype=np.float64),
    lambda v: np.array(v, dtype=np.float32),
    lambda v: np.array(v, dtype=np.float16),
    byte_swapped,
    unaligned,
    lambda v: np.repeat(np.array(v, dtype=np.float64), 2)[::2],              # strided view
    lambda v: np.array(v, dtype=np.float64).reshape(-1, 1),                  # a column block
    lambda v: np.asfortranarray(np.tile(np.array(v, dtype=np.float64), (2, 1))),
])
def test_replace_nan_and_inf_on_any_layout(make):
    values = [1.0, np.nan, np.inf, -np.inf, -2.5]
    col = make(values)
    expected = np.where(np.isfinite(col), col, 0).astype(col.dtype)
    assert FrameTools.replace_nan_and_inf(col) is col
    np.testing.assert_array_equal(col, expected)
    assert col.dtype == make(values).dtype


def test_replace_nan_and_inf_strided_view_writes_its_own_entries_only():
    base = np.array([np.nan, 7.0, np.inf, 8.0, -np.inf, np.nan])
    FrameTools.replace_nan_and_inf(base[::2])
    np.testing.assert_array_equal(base, [0.0, 7.0, 0.0, 8.0, 0.0, np.nan])


@pytest.mark.parametrize("col, error", [
    (np.array([1.0, np.nan]), ValueError),                       # read-only with a NaN
    (np.array([1.0, None], dtype=object), TypeError),
    ([1.0, float("nan")], TypeError),
    ("text", TypeError),
])
def test_replace_nan_and_inf_refusals_never_crash(col, error):
    if isinstance(col, np.ndarray) and col.dtype.kind == "f":
        col.setflags(write=False)
    with pytest.raises(error):
        FrameTools.replace_nan_and_inf(col)


def test_replace_nan_and_inf_of_empty_and_zero_dimensional_arrays():
    empty = np.empty((0, 3))
    assert FrameTools.replace_nan_and_inf(empty) is empty
    scalar = np.array(np.nan)
    FrameTools.replace_nan_and_inf(scalar)
    assert scalar == 0.0
    clean = np.arange(3.0)
    clean.setflags(write=False)
    assert FrameTools.replace_nan_and_inf(clean) is clean


@pytest.mark.parametrize("tools", [FrameTools, frame_tools.FrameTools], ids=["feature_forge", "frame_tools"])
def test_both_frame_tools_share_lists_and_naming(tools):
    assert tools.NumericDataTypes() == tools.IntDataTypes() + tools.FloatDataTypes()
    assert len(tools.IntDataTypes()) == 14 and tools.FloatDataTypes() == ["float16", "float32", "float64"]
    assert tools.get_basic_types("integer") == tools.IntDataTypes()
    assert tools.get_basic_types("Numeric") == ["Numeric"]
    existing = ["a"] + ["a-%d" % i for i in range(10)]
    for seed in range(5):
        random.seed(seed)
        expected = "a"
        while expected in existing:
            expected = expected + "-" + str(random.randint(0, 9))
        random.seed(seed)
        assert tools.get_unique_column_name("a", existing) == expected
        random.seed(seed)
        assert tools.get_unique_column_name("a", set(existing)) == expected
    with pytest.raises(TypeError):
        tools.get_unique_column_name(3, [3])


def test_each_frame_tools_expands_through_its_own_class(monkeypatch):
    monkeypatch.setattr(frame_tools.FrameTools, "FloatDataTypes", staticmethod(lambda: ["f"]))
    assert frame_tools.FrameTools.get_basic_types("float") == ["f"]
    assert FrameTools.get_basic_types("float") == ["float16", "float32", "float64"]
    assert ff.resolve_basic_datatypes(["float"]) == ["float16", "float32", "float64"]


# Methods in class order with their parameters ("=" marks a default, whose
# value follows); static methods have no self.
DECLARATIONS = {
    "AbstractCandidatesSpaceDescriptor": "get_size(self) get_candidate(self,index)",
    "SingletonCandidateSpaceDescriptor": "__init__(self,candidate) get_size(self) get_candidate(self,index)",
    "CandidatesSpaceDescriptor":
        "__init__(self) get_size(self) _get_size(self) add_dimension_spec(self,matching_colids) "
        "get_tree_desc(self) _build_tree_desc(self,arg_index,colids_on_path,current_tree,current_node_id) "
        "compute_cumul_left_tree_size(self,tree) "
        "_compute_cumul_left_tree_size(self,tree_desc,current_node_id,current_cumul_tree,current_cumul) "
        "_get_node_id(self,cumul_tree,current_node_id,index) get_candidate(self,index) "
        "_get_candidate(self,cumul_tree,desc_tree,index)",
    "DatasetS": "__init__(self,dataframe) AddNewColumns(self,fun) GetTargetType(y)",
    "MakeDFReady": "__init__(self) transform(self,X,n_jobs=1) fit(self,X,y)",
    "FS1": "__init__(self,cols_ids_must_keep,additional_col_count_to_keep,ptype) transform(self,X,n_jobs=1) "
           "fit(self,X,y) find_k_top_indices(self,fs_scores)",
    "FS2": "__init__(self,cols_ids_must_keep,additional_col_count_to_keep,ptype,eval_algo) "
           "transform(self,X,n_jobs=1) fit(self,X,y) find_k_top_indices(self,fs_scores)",
    "FS3": "__init__(self,colids_to_remove) fit(self,X,y) transform(self,X)",
    "Tproxy": "__init__(self,trobj) fit(self,X,y,col_names,col_dtypes) transform(self,X,n_jobs=1)",
    "FrameTools": "NumericDataTypes() IntDataTypes() FloatDataTypes() get_basic_types(cat) "
                  "replace_nan_and_inf(col) all_feats_numeric(df) "
                  "get_unique_column_name(proposed_name,existing_name_list) get_json_for_name(name) "
                  "build_json_objects(names,name_to_json_map)",
    "TNoOp": "__init__(self,fun,name,datatypes,feat_constraints,tgraph=None) transform(self,df,n_jobs=1) "
             "fit(self,X,y)",
    "TA1": "__init__(self,fun,name=None,datatypes=None,feat_constraints=None,tgraph=None,apply_all=True,"
           "col_names=None,col_dtypes=None,col_as_json_objects=None) "
           "transform(self,X,n_jobs=1,return_new_cols_only=False) "
           "get_candidates_space_descriptor(self,df,col_names,col_dtypes) "
           "get_candidates(self,df,col_names,col_dtypes) namestr(self,obj,namespace) "
           "fit(self,X,y,col_names=None,col_dtypes=None,col_as_json_objects=None) "
           "all_fc_satisifed(self,dfc,col_name) exec_tr(self,colid,df_)",
    "DropTransform": "__init__(self,columnStrCommaSep) transform(self,df,n_jobs=1) fit(self,X,y)",
    "TransformBase": "ValidatedTransformNames(list_names) GetAllTransformNames() GetAllUnaryTransformNames() "
                     "GetAllBinaryTransformNames() GetCommutativeTransformNames() "
                     "GetTransformObj(trName,tgraph=None,apply_all=True)",
    "PreprocessDF": "__init__(self) transform(self,df,n_jobs=1) fit(self,X,y)",
}
STATIC = {"FrameTools", "TransformBase"}


def declared(cls):
    out = []
    for name, member in vars(cls).items():
        fn = getattr(member, "__func__", member)
        if not callable(fn) or name.startswith("__") and name != "__init__":
            continue
        params = ",".join(p.name + ("" if p.default is p.empty else "=" + repr(p.default))
                          for p in inspect.signature(fn).parameters.values())
        out.append("%s(%s)" % (name, params))
    return " ".join(out)


@pytest.mark.parametrize("name", list(DECLARATIONS))
def test_declarations_in_class_order(name):
    cls = getattr(ff, name)
    assert declared(cls) == DECLARATIONS[name]
    for attr, member in vars(cls).items():
        if name in STATIC or attr == "GetTargetType":
            if callable(getattr(member, "__func__", member)) and not attr.startswith("__"):
                assert isinstance(member, staticmethod)
    if name == "AbstractCandidatesSpaceDescriptor":
        assert cls.__abstractmethods__ == {"get_size", "get_candidate"}


def test_dataset_s_wraps_a_frame_and_classifies_targets():
    frame = pd.DataFrame({"a": [1.0, 2.0]})
    d = ff.DatasetS(dataframe=frame)
    assert d.df is frame
    from quarn_libs.utils import prep_kernels
    for y in (np.array([0, 1, 1, 0]), np.array([0.5, 1.7, 2.2, 9.1])):
        assert ff.DatasetS.GetTargetType(y) == prep_kernels.DatasetS.GetTargetType(y)


@pytest.mark.parametrize("dtype, expected", [(">f8", True), (">i4", True), ("<u2", True), (">c16", False)])
def test_all_feats_numeric_answers_alike_in_either_byte_order(dtype, expected):
    assert FrameTools.all_feats_numeric(np.zeros((2, 3), dtype=dtype)) is expected
    assert frame_tools.FrameTools.all_feats_numeric(pd.DataFrame(np.zeros((2, 3), dtype=dtype))) is expected


def test_collections_that_hand_out_new_ids_or_change_the_dimensions():
    r = range(1000, 1006)                  # each iteration makes new int objects
    d = space(r, r, range(1003, 1010))
    as_dict = {0: r, 1: r, 2: range(1003, 1010)}
    assert d.get_size() == ref.cumul(ref.tree(as_dict), 3)[()][1]
    assert [d.get_candidate(i) for i in range(d.get_size())] == \
        [ref.candidate(as_dict, i) for i in range(d.get_size())]

    class Dropping(list):
        """Removes the next position from the descriptor when iterated."""
        def __iter__(self):
            d.matching_colids_by_arg.pop(1, None)
            return super().__iter__()

    d = space(Dropping([0, 1, 2]), [10**6 + 1, 10**6 + 2])
    # The first query takes the positions as they stand when it begins, both:
    # 3 x 2 candidates, although its reading of position 0 removes position 1.
    # Afterwards only position 0 is left.
    assert outcome(d.get_size) == 6
    for _ in range(2):
        assert d.get_size() == 3 and d.get_candidate(2) == 2


def top_indices_rendering(scores, must_keep, k):
    """The greedy arg-max with a negative-infinity sentinel, step by step."""
    working = list(scores)
    kept = []
    for c in must_keep:
        kept.append(c)
        working[c] = -np.inf
    for _ in range(k):
        best = 0
        for i in range(1, len(working)):
            if working[i] > working[best]:
                best = i
        if working[best] == -np.inf:
            break
        kept.append(best)
        working[best] = -np.inf
    return sorted(kept)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.sampled_from([0.0, 1.0, 2.5, -1.0, np.nan, np.inf, -np.inf, 0.5]), min_size=1, max_size=8),
       st.data(), st.integers(-2, 10))
def test_find_k_top_indices_matches_the_rendering(scores, data, k):
    n = len(scores)
    must_keep = data.draw(st.lists(st.integers(-n, n - 1), max_size=4))
    for cls, extra in ((FS1, ()), (ff.FS2, (None,))):
        selector = cls(must_keep, k, "regression", *extra)
        selector.k_ = k
        assert selector.find_k_top_indices(np.array(scores)) is None
        assert selector.cols_to_keep_final_ == top_indices_rendering(scores, must_keep, k)
