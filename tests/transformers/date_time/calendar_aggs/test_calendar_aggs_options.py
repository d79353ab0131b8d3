"""apply_date_aggregations: which options run, in which order, and what is printed."""
import numpy as np
import pytest

from date_parts_literal import OPTION_STAGES
from quarn_libs.transformers.date_time import calendar_aggs
from quarn_libs.transformers.date_time.calendar_aggs import apply_date_aggregations

OPTIONS = [o for o, _ in OPTION_STAGES]
X = np.array([["2020-12-31 23:59:58", 1]], dtype=object)


def applied(options, **kw):
    _, h = apply_date_aggregations(X, [0], options, column_headers_list=["d", "v"], **kw)
    return [n.split("_", 2)[2].split("(")[0] for n in h[2:]]


@pytest.mark.parametrize("options, kw, expected", [
    (["all"], {}, OPTIONS[4:]),
    (["all"], {"one_timestamp_type_flag": False}, OPTIONS),
    (["all", "Datetime"], {}, OPTIONS[4:]),
    (["Timestamp"], {}, ["Timestamp"]),
    (["Second", "Year"], {}, ["Year", "Second"]),
    (["year", "Bogus"], {}, []),
    ("DayOfYear", {}, ["DayOfYear"]),          # one text is one option, not a set of substrings
    ("all", {}, OPTIONS[4:]),
])
def test_applied_options(options, kw, expected):
    assert applied(options, **kw) == expected


def test_float32_switch_picks_the_stage():
    Y32, _ = apply_date_aggregations(X, [0], ["FloatTimestamp"])
    Y64, _ = apply_date_aggregations(X, [0], ["FloatTimestamp"], float32_processing_flag=False)
    assert Y32[0, 2] == float(np.float32(1609459198.0)) and Y64[0, 2] == 1609459198 * 1e9


@pytest.mark.parametrize("dci", [[], None])
def test_no_date_columns_returns_input(dci, capsys):
    headers = ["d", "v"]
    Y, h = apply_date_aggregations(X, dci, ["all"], delete_source_columns=True, column_headers_list=headers)
    assert Y is X and h == headers and h is not headers
    assert capsys.readouterr().out == ""


def test_invalid_options_with_deletion_are_reported(capsys):
    Y, h = apply_date_aggregations(X, [0], ["Bogus"], delete_source_columns=True, column_headers_list=["d", "v"])
    assert Y is X and h == ["d", "v"]
    assert capsys.readouterr().out == (
        "\nBogus: Invalid aggregation\n"
        "\nValid date aggregations: \n\n"
        + str(OPTIONS) + "\n"
        "\nNo valid date aggregations were found in options. No transforms are applied\n")
    Y, _ = apply_date_aggregations(X, [0], ["Bogus"])
    assert Y is X and capsys.readouterr().out == ""


def test_deletion_with_one_valid_option(capsys):
    Y, h = apply_date_aggregations(X, [0], ["Year", "Bogus", "Year"], delete_source_columns=True,
                                   column_headers_list=["d", "v"])
    assert capsys.readouterr().out == "\nBogus: Invalid aggregation\n"
    assert Y.tolist() == [[1, 2020]] and h == ["v", "NewDateFeature_0_Year(d)"]


def test_all_with_an_invalid_option_prints_nothing(capsys):
    Y, _ = apply_date_aggregations(X, [0], ["all", "Bogus"], delete_source_columns=True)
    assert capsys.readouterr().out == "" and Y.shape == (1, 11)


def test_non_text_option_report_fails():
    with pytest.raises(TypeError):
        apply_date_aggregations(X, [0], [3], delete_source_columns=True)


@pytest.mark.parametrize("headers", [None, []])
def test_without_headers_no_names(headers):
    Y, h = apply_date_aggregations(np.array([["2020-01-01", "2021-01-01"]], dtype=object), [0, 1],
                                   ["Year", "Month"], column_headers_list=headers)
    assert Y.shape == (1, 6) and h == []


def test_header_positions_beyond_the_list_fail():
    with pytest.raises(IndexError):
        apply_date_aggregations(np.array([["2020-01-01", "2020-01-01"]], dtype=object), [1], ["Year"],
                                column_headers_list=["only"])


def test_module_shape():
    assert calendar_aggs.__all__ == ["apply_date_aggregations"]
    assert not hasattr(calendar_aggs, "DateToSecondsTransformer")
    assert calendar_aggs.YearExtractTransformer.__module__ == "quarn_libs.transformers.date_time.clock_parts"


@pytest.mark.parametrize("kw, error", [
    ({"options": None}, TypeError),
    ({"options": ["Year"], "column_headers_list": ("d", "v")}, AttributeError),
])
def test_errors_reach_the_caller(kw, error):
    with pytest.raises(error):
        apply_date_aggregations(X, [0], **kw)
