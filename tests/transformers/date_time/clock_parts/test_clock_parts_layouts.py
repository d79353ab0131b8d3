"""The date parts of clock_parts on inputs in every layout (unaligned ones among
them): each call ends as it does on a contiguous copy."""
import pytest

from hostile_inputs import byte_swapped, date_matrices, make_layout_test, told
from test_clock_parts_storm import CALLS

test_calls_answer_alike_in_every_layout = make_layout_test(CALLS, date_matrices())


@pytest.mark.parametrize("name", sorted(CALLS))
def test_byte_swapped_date_texts_answer_as_their_native_twin(name):
    X = date_matrices()["date texts as U"]
    swapped = byte_swapped(X)
    assert not swapped.dtype.isnative
    assert told(CALLS[name], swapped) == told(CALLS[name], X.copy())
