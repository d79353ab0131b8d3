"""The text stage: detection, deletion list, cleaning in place, generators, headers."""

import numpy as np
import pytest

from quarn_libs.transformers import word_stages as ws
from signal_child import run_child

HEADERS = ["n", "review", "c"]
OPTIONS = {"word2vec": {"output_dim": 3}}


def stage(**kwargs):
    kwargs.setdefault("column_headers_list", list(HEADERS))
    return ws.TextTransformer(dict(OPTIONS), **kwargs)


def test_constructor_stores_arguments():
    t = ws.TextTransformer(OPTIONS)
    assert t.get_params() == {"text_processing_options": OPTIONS, "column_headers_list": [], "drop_columns": False,
                              "min_num_words": 3, "columns_to_be_deleted": [], "text_columns": None,
                              "activate_flag": True}
    assert t.transformer_map == {"word2vec": ws.Word2VecTransformer}
    assert t.transformer_objs == [] and t.is_first is True and t.columns_added_flag is False
    assert isinstance(t.text_detector, ws.SmallDataTextDetector)
    assert ws.TextTransformer(OPTIONS).transformer_map is not t.transformer_map


def test_fit_transform_appends_named_features_and_cleans_in_place(text_matrix):
    text_matrix[0, 1] = "Ünïcode wörds here"
    t = stage()
    out = t.fit_transform(text_matrix)
    assert list(t.text_columns) == [1]
    assert out.shape == (300, 6) and out.dtype == object
    assert text_matrix[0, 1] == "ncode wrds here" and out[0, 1] == "ncode wrds here"
    assert t.column_headers_list == HEADERS + [f"NewTextFeature_{i}_word2vec(review)" for i in range(3)]
    assert (t.is_first, t.columns_added_flag) == (False, True)
    settings = t.transformer_objs[0].get_params()["text_processing_options"]
    assert settings["drop_columns"] is False and list(settings["text_columns"]) == [1]
    assert OPTIONS == {"word2vec": {"output_dim": 3}}  # the caller's options are left alone


def test_second_transform_adds_the_same_columns_and_keeps_the_headers(text_matrix):
    t = stage()
    first = t.fit_transform(text_matrix)
    headers = t.column_headers_list
    second = t.transform(text_matrix)
    assert t.column_headers_list is headers
    assert np.allclose(first[:, 3:].astype(float), second[:, 3:].astype(float), rtol=0, atol=1e-12)


@pytest.mark.parametrize("drop, to_delete, kept_headers", [
    (True, [], ["n", "c"]),
    (1, [], ["n", "review", "c"]),          # only the boolean True itself drops
    (True, [1, 0], ["c"]),                 # united with the text columns, each position once
])
def test_deletion_list(text_matrix, drop, to_delete, kept_headers):
    t = stage(drop_columns=drop, columns_to_be_deleted=to_delete)
    out = t.fit_transform(text_matrix)
    assert t.column_headers_list[:len(kept_headers)] == kept_headers
    assert len(t.column_headers_list) == out.shape[1] == len(kept_headers) + 3


def test_drop_columns_without_headers_deletes_the_text_columns(text_matrix):
    t = ws.TextTransformer(dict(OPTIONS), drop_columns=True)
    out = t.fit_transform(text_matrix)
    assert out.shape == (300, 5)
    assert out[:, 0].tolist() == text_matrix[:, 0].tolist() and out[:, 1].tolist() == text_matrix[:, 2].tolist()
    assert t.column_headers_list == [f"NewTextFeature_{i}_word2vec()" for i in range(3)]


def test_no_sentence_column(rng):
    X = np.array([[i, "yes" if i % 2 else "no"] for i in range(50)], dtype=object)
    t = ws.TextTransformer(OPTIONS, columns_to_be_deleted=[0]).fit(X)
    assert len(t.text_columns) == 0 and t.transformer_objs == []
    assert t.transform(X) is X and t.is_first is True


def test_short_matrix_finds_no_sentence_column():
    X = np.array([["a few words", 1], ["more words here", 2]], dtype=object)
    t = ws.TextTransformer(OPTIONS).fit(X)
    assert len(t.text_columns) == 0 and t.transform(X) is X


def test_switched_off_stage_fits_but_leaves_transform_input_alone(text_matrix):
    t = stage(activate_flag=False)
    t.fit(text_matrix)
    assert len(t.transformer_objs) == 1
    X = text_matrix.copy()
    X[0, 1] = "Ü"
    assert t.transform(X) is X and X[0, 1] == "Ü"
    assert (t.is_first, t.columns_added_flag, t.column_headers_list) == (True, False, HEADERS)


def test_empty_options_only_clean_and_delete(text_matrix):
    t = ws.TextTransformer({}, column_headers_list=list(HEADERS), columns_to_be_deleted=[2])
    out = t.fit_transform(text_matrix)
    assert out.shape == (300, 2) and t.column_headers_list == ["n", "review"] and t.columns_added_flag is True


def test_unregistered_key_fails_after_the_registered_ones(text_matrix):
    t = ws.TextTransformer({"word2vec": {"output_dim": 2}, "bert": {}}, text_columns=[1])
    with pytest.raises(KeyError, match="bert"):
        t.fit(text_matrix)
    assert len(t.transformer_objs) == 1


@pytest.mark.parametrize("options, error", [({"word2vec": None}, TypeError), (None, AttributeError)])
def test_bad_options(text_matrix, options, error):
    with pytest.raises(error):
        ws.TextTransformer(options, text_columns=[1]).fit(text_matrix)


def test_transform_before_fit_fails(text_matrix):
    with pytest.raises(TypeError):
        ws.TextTransformer(OPTIONS).transform(text_matrix)


def test_second_fit_reuses_the_text_columns(text_matrix, rng):
    t = stage()
    t.fit_transform(text_matrix)
    headers = t.column_headers_list
    other = text_matrix[::-1].copy()
    t.fit(other)
    assert list(t.text_columns) == [1] and t.column_headers_list is headers


def test_deletion_list_given_as_a_set_is_not_changed(text_matrix):
    given = {2}
    t = stage(drop_columns=True, columns_to_be_deleted=given, text_columns=[1])
    t.fit(text_matrix)
    assert given == {2} and sorted(t.columns_to_be_deleted) == [1, 2]


def test_fit_with_an_empty_list_of_text_columns_cleans_nothing(text_matrix):
    before = text_matrix.copy()
    t = stage(text_columns=[], drop_columns=True)
    assert t.fit(text_matrix) is t
    assert t.transform(text_matrix) is text_matrix
    assert text_matrix.tolist() == before.tolist() and t.columns_to_be_deleted == []


# Generators whose transform empties the stage's list of generators and
# puts one new object in it: every generator the list held when transform
# was called still runs, once.
CHANGING_GENERATORS = r'''
import numpy as np
from quarn_libs.transformers import word_stages as ws

ran = []


class Generator:
    column_headers_list = []

    def transform(self, X):
        ran.append(self)
        generators[:] = [object()]
        return np.asarray(X)


X = np.array([["some words here", 1.0]] * 3, dtype=object)
t = ws.TextTransformer({}, text_columns=[0])
generators = [Generator() for _ in range(100)]
t.transformer_objs, t.is_first = generators, False
t.transform(X)
print(len(ran), len(set(map(id, ran))))
'''


def test_transform_runs_the_generators_it_was_called_with():
    code, out, err = run_child(CHANGING_GENERATORS)
    assert (code, out) == (0, "100 100\n"), err[-3000:]
