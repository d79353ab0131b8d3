"""The date-part stages while finalizers replace every entry of their input."""
from hostile_inputs import STORM_DATE_COLUMNS, make_storm_test
from quarn_libs.transformers.date_time import clock_parts

CALLS = {
    name: (lambda cls: lambda X: cls(cols_to_be_transformed=[0]).fit_transform(X))(getattr(clock_parts, name))
    for name in ["YearExtractTransformer", "DayOfWeekExtractTransformer", "DateToSecondsTransformer",
                 "TimestampExtractTransformer", "DatetimeExtractTransformer"]
}
CALLS["func of a column"] = lambda X: clock_parts.MonthExtractTransformer(0).func(X[:, 0])

test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, STORM_DATE_COLUMNS)
