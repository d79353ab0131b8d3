"""The generator base: header and text-column properties, blocks and their names."""
import numpy as np
import pytest

from quarn_libs.transformers import word_stages as ws


class Blocks(ws.SmallDataTextTransformer):
    """A generator whose block for text column i is `width` columns of i."""

    def __init__(self, text_columns, column_headers_list=None, drop_columns=False, width=2):
        self.text_columns = text_columns
        self.column_headers_list = column_headers_list
        self.drop_columns = drop_columns
        self.width = width
        self.calls = []
        super().__init__("stub")

    def generate_feature(self, index, column):
        self.calls.append((index, list(column)))
        return np.full((len(column), self.width), float(index))


@pytest.fixture
def X():
    return np.array([[1, 2, "r0"], [3, 4, "r1"]], dtype=object)


def test_construction_state():
    g = ws.SmallDataTextTransformer("name")
    assert (g.transformer_name, g.additional_columns, g.first_time, g.columns_added_flag) == ("name", {}, True, False)
    assert g.get_params() == {"transformer_name": "name"}
    assert g.fit(np.zeros((1, 1))) is g


def test_properties():
    g = ws.SmallDataTextTransformer("n")
    headers = ["a"]
    g.column_headers_list = headers
    assert g.column_headers_list is headers
    for empty in (None, []):
        g.column_headers_list = empty
        assert g.column_headers_list == [] and g.column_headers_list is not empty
    g.text_columns = []
    assert g.columns_added_flag is False
    g.text_columns = None
    assert g.text_columns is None and g.columns_added_flag is False
    g.text_columns = [1]
    assert g.columns_added_flag is True
    with pytest.raises(TypeError):
        g.text_columns = 5


def test_subclass_construction_resets_the_flag():
    assert Blocks([1]).columns_added_flag is False


def test_named_blocks_without_drop(X):
    g = Blocks([2], ["a", "b", "review"])
    out = g.transform(X)
    assert out.shape == (2, 5)
    assert g.additional_columns == {"NewTextFeature_2_stub(review)": [0, 1]}
    assert g.column_headers_list == ["a", "b", "review", "NewTextFeature_0_stub(review)",
                                     "NewTextFeature_1_stub(review)"]
    assert g.first_time is False


def test_named_blocks_with_drop(X):
    g = Blocks([2], ["a", "b", "review"], drop_columns=True)
    out = g.transform(X)
    assert out.shape == (2, 4) and out[:, :2].tolist() == [[1, 2], [3, 4]]
    assert g.additional_columns == {"NewTextFeature_2_stub(review)": [2, 3]}
    assert g.column_headers_list[-2:] == ["NewTextFeature_2_stub(review)", "NewTextFeature_3_stub(review)"]
    assert len(g.column_headers_list) == 5


def test_no_headers_give_empty_brackets(X):
    g = Blocks([2, 0], width=1)
    g.transform(X)
    assert g.column_headers_list == ["", "", "NewTextFeature_0_stub()", "NewTextFeature_1_stub()"]
    assert list(g.additional_columns) == ["NewTextFeature_2_stub()", "NewTextFeature_0_stub()"]


def test_columns_are_cut_from_the_input_in_list_order(X):
    g = Blocks([2, 0], ["a", "b", "c"])
    out = g.transform(X)
    assert g.calls == [(0, ["r0", "r1"]), (1, [1, 3])]
    assert out[:, 3:].tolist() == [[0.0, 0.0, 1.0, 1.0]] * 2
    assert g.additional_columns == {"NewTextFeature_2_stub(c)": [0, 1], "NewTextFeature_0_stub(a)": [2, 3]}


def test_second_transform_keeps_the_headers(X):
    g = Blocks([2], ["a", "b", "c"])
    g.transform(X)
    headers = g.column_headers_list
    g.transform(X)
    assert g.column_headers_list is headers and len(headers) == 5


def test_empty_text_columns(X):
    g = Blocks([], ["a", "b", "c"])
    assert g.transform(X) is X
    assert g.column_headers_list == ["a", "b", "c"] and g.first_time is False
    dropped = Blocks([], drop_columns=True).transform(X)
    assert dropped is not X and dropped.tolist() == X.tolist()


def test_abstract_generate_feature(X):
    g = ws.SmallDataTextTransformer("n")
    g.text_columns, g.column_headers_list, g.drop_columns = [2], [], False
    with pytest.raises(NotImplementedError, match="Please Implement this method"):
        g.transform(X)
    assert g.first_time is True


def test_text_columns_none_fails_before_any_change(X):
    g = Blocks(None)
    with pytest.raises(TypeError):
        g.transform(X)
    assert g.first_time is True and g.additional_columns == {}
