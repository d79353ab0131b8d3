import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as FC


def column(distinct, rows):
    return pd.Series([i % distinct for i in range(rows)])


@pytest.mark.parametrize("distinct, rows, expected", [
    (19, 200, True), (19, 190, False), (20, 1000, False),
    (2, 3, True), (1, 5, False), (1, 100, True),
])
def test_is_categorical(distinct, rows, expected):
    col = column(distinct, rows)
    assert FC.is_categorical(col) is expected
    assert FC.is_not_categorical(col) is (not expected)


@pytest.mark.parametrize("distinct, rows, expected", [(2, 100, False), (3, 100, True), (3, 20, False)])
def test_is_categorical_mult_cats(distinct, rows, expected):
    assert FC.is_categorical_mult_cats(column(distinct, rows)) is expected


@pytest.mark.parametrize("values, expected", [
    (list("abcdefgh") + ["a", "b"], False),
    (list("abcdefg") + ["a", "b", "c"], True),
])
def test_is_lt80pc_unique_int(values, expected):
    assert FC.is_lt80pc_unique_int(np.array(values, dtype=object)) is expected


@pytest.mark.parametrize("check", [FC.is_categorical, FC.is_not_categorical,
                                   FC.is_categorical_mult_cats, FC.is_lt80pc_unique_int])
def test_empty_column_divides_by_zero(check, capsys):
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        check(np.array([]))
    assert capsys.readouterr().out == ""


def test_is_constant():
    assert FC.is_constant(np.array([])) is False
    assert FC.is_constant(pd.Series([4, 4, 4])) is True
    assert FC.is_constant(pd.Series([4, 5])) is False


def test_sign_predicates_keep_their_comparison():
    arr = np.array([1.0, 2.0])
    res = FC.is_positive(arr)
    assert isinstance(res, np.bool_) and res
    frame_res = FC.is_positive(pd.DataFrame({"a": [1, 2]}))
    assert isinstance(frame_res, pd.Series) and frame_res.bool()
    zero = np.array([0, 3])
    assert not FC.is_positive(zero) and FC.is_non_negative(zero)
    assert FC.is_positive(np.array([1, 2], dtype=object)) is True


@pytest.mark.parametrize("values, expected", [([-1, 3], True), ([0, 3], False)])
def test_is_not_all_non_negative(values, expected):
    assert FC.is_not_all_non_negative(pd.DataFrame({"a": values})) is expected


@pytest.mark.parametrize("col", [pd.Series([-1, 3]), np.array([-1, 3])])
def test_is_not_all_non_negative_needs_a_frame(col):
    with pytest.raises(AttributeError):
        FC.is_not_all_non_negative(col)


def test_unsortable_column_prints_and_reraises(capsys):
    with pytest.raises(TypeError):
        FC.is_categorical(pd.Series(["a", np.nan, 1.5], dtype=object))
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("exception ")
    assert lines[1] == "<class 'pandas.core.series.Series'>"
    assert lines[-1] == "True"


def test_unsortable_array_fails_in_the_fourth_line(capsys):
    with pytest.raises(AttributeError):
        FC.is_categorical(np.array(["a", np.nan, 1.5], dtype=object))
    out = capsys.readouterr().out
    assert out.startswith("exception ") and "<class 'numpy.ndarray'>" in out


def test_is_latitude(seeded):
    lat = pd.Series(np.linspace(-90, 90, 50), name="lat")
    assert FC.is_latitude(lat) is True
    assert FC.is_latitude(lat, name="sqrt(lat)") is False
    assert FC.is_latitude(lat, name="lat(x)") is True
    assert FC.is_latitude(pd.Series([1, 2], name="lat")) is False
    assert FC.is_latitude(pd.Series(np.float32([1, 2]), name="lat")) is True
    assert FC.is_latitude(pd.Series([1.0], name="Latitude")) is False
    assert FC.is_latitude(pd.Series([1.0], name="flat_rate")) is True


def test_is_latitude_out_of_range_only_when_sampled(seeded):
    values = np.zeros(1000)
    values[0] = 90.5
    col = pd.Series(values, name="lat")
    results = {FC.is_latitude(col) for _ in range(10)}
    assert False in results
    assert FC.is_latitude(pd.Series([np.nan], name="lat")) is False


def test_is_latitude_object_column_compares_like_python(seeded):
    col = pd.Series([1.0, "x"], dtype=object, name="lat")
    with pytest.raises(TypeError):
        for _ in range(5):
            FC.is_latitude(col)


def test_is_longitude(seeded):
    col = pd.Series(np.linspace(-180, 180, 30), name="long_deg")
    assert FC.is_longitude(col) is True
    assert FC.is_longitude(col.rename("Longitude")) is False
    assert FC.is_longitude(pd.Series([200.0], name="long")) is False


def test_coordinates_need_a_series():
    with pytest.raises(AttributeError):
        FC.is_latitude(np.array([1.0]))
    with pytest.raises(AttributeError):
        FC.is_latitude(np.array([1.0]), name="lat")


@pytest.mark.parametrize("values, name, expected", [
    (np.array([1], dtype=np.int64), "created__dt", True),
    (np.array([1], dtype=np.int64), "Timestamp", True),
    (np.array([1], dtype=np.int64), "created__DT", False),
    (np.array([1], dtype=np.int64), "my_epoch", True),
    (np.array([1], dtype=np.int32), "date", False),
    (np.array([1], dtype=np.uint64), "date", False),
])
def test_is_epoch(values, name, expected):
    assert FC.is_epoch(pd.Series(values, name=name)) is expected


@pytest.mark.parametrize("values, name, expected", [
    ([1.5], "distance_km", True), ([1.5], "Distance", False),
    ([1.5], "log(distance)", False), ([True], "distance", False),
])
def test_is_distance(values, name, expected):
    assert FC.is_distance(pd.Series(values, name=name)) is expected


@pytest.mark.parametrize("col, expected", [
    (pd.Series(["2021-01-02", "2021-03-04"], dtype=object), True),
    (pd.Series(["apple", "pear"], dtype=object), False),
    (pd.Series(pd.to_datetime(["2021-01-02"])), True),
    (pd.Series([1, 2]), False),
    (pd.Series(pd.to_datetime(["2021-01-02"])).dt.tz_localize("UTC"), False),
    (pd.Series([np.nan, None], dtype=object), True),
    (np.array(["2021-01-02"], dtype=object), True),
])
def test_is_string_in_datetime_format(col, expected):
    assert FC.is_string_in_datetime_format(col) is expected


def test_is_string_in_datetime_format_lets_interrupts_through(monkeypatch):
    def interrupted(*args, **kwargs):
        raise KeyboardInterrupt
    monkeypatch.setattr(pd, "to_datetime", interrupted)
    with pytest.raises(KeyboardInterrupt):
        FC.is_string_in_datetime_format(pd.Series(["2021-01-02"], dtype=object))


@pytest.mark.parametrize("check, col", [
    (FC.is_latitude, pd.Series([1.0, 2.0], name="lat\udc80")),
    (FC.is_longitude, pd.Series([1.0, 2.0], name="\udc80long")),
    (FC.is_epoch, pd.Series([1, 2], name="date\udc80")),
    (FC.is_distance, pd.Series([1.5], name="distance\udc80(x)")),
])
def test_names_that_have_no_utf8_form(seeded, check, col):
    # Names decoded with surrogate escapes still answer by their text.
    assert check(col) is True


def test_type_lists_are_read_from_the_module_at_each_call(monkeypatch):
    class Lists:
        @staticmethod
        def FloatDataTypes():
            return ["int64"]

        @staticmethod
        def NumericDataTypes():
            return ["bool"]

    monkeypatch.setattr(FC, "FrameTools", Lists)
    assert FC.is_latitude(pd.Series([1, 2], name="lat")) is True
    assert FC.is_distance(pd.Series([True], name="distance")) is True
    assert FC.is_distance(pd.Series([1.5], name="distance")) is False
