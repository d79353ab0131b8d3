"""Word-embedding features: training per text column, mean vectors, the reduction."""

import numpy as np
import pytest

from quarn_libs.transformers import word_stages as ws

from word_stages_sentences import make_sentences


def sentence_matrix(rng, n):
    X = np.empty((n, 2), dtype=object)
    X[:, 0] = np.arange(n)
    X[:, 1] = make_sentences(rng, n)
    return X


@pytest.fixture
def fitted(rng):
    X = sentence_matrix(rng, 400)
    w = ws.Word2VecTransformer(output_dim=4, text_columns=[1]).fit(X)
    return w, X


def test_constructor_stores_parameters_and_options():
    w = ws.Word2VecTransformer(output_dim=20, text_processing_options={"output_dim": 10, "svm_num_iter": 7,
                                                                       "svd_num_iter": 9, "min_count": 1})
    assert (w.output_dim, w.svd_num_iter, w.min_count, w.pca_max_size) == (10, 7, 5, 50000)
    assert w.get_params()["text_processing_options"] == {"output_dim": 10, "svm_num_iter": 7,
                                                         "svd_num_iter": 9, "min_count": 1}
    assert "Word2VecTransformer(" in repr(w)
    assert (w.transformer_name, w.first_time, w.columns_added_flag) == ("word2vec", True, False)
    assert w.w2v_models == [] and w.truncated_svd == [] and w.is_svd_fit == [] and w.prev_fit_size == []


def test_default_header_lists_are_not_shared_and_given_ones_are_kept():
    a, b = ws.Word2VecTransformer(), ws.Word2VecTransformer()
    assert a.column_headers_list == [] and a.column_headers_list is not b.column_headers_list
    headers = ["x"]
    assert ws.Word2VecTransformer(column_headers_list=headers).column_headers_list is headers


def test_options_give_text_columns_and_headers():
    w = ws.Word2VecTransformer(text_processing_options={"text_columns": [3], "column_headers_list": ["h"],
                                                        "drop_columns": True})
    assert (w.text_columns, w.column_headers_list, w.drop_columns) == ([3], ["h"], True)


def test_fit_state(fitted):
    w, _ = fitted
    assert len(w.w2v_models) == 1 and w.w2v_models[0].wv.vector_size == 50
    assert w.truncated_svd[0].n_components == 4
    assert w.is_svd_fit == [True] and w.prev_fit_size == [400]


def test_fit_detects_text_columns_when_none_given(rng):
    X = sentence_matrix(rng, 200)
    w = ws.Word2VecTransformer(output_dim=3).fit(X)
    assert list(w.text_columns) == [1]


def test_fit_without_text_columns_trains_nothing():
    X = np.arange(40).reshape(20, 2)
    w = ws.Word2VecTransformer().fit(X)
    assert len(w.text_columns) == 0 and w.w2v_models == [] and w.truncated_svd == []


def test_same_rows_give_the_same_features_however_often_transformed(fitted):
    w, X = fitted
    first = w.transform(X)
    small = w.transform(X[:50])
    again = w.transform(X)
    assert first.shape == (400, 6)
    # Equal up to the rounding of the linear algebra, which may vary with memory alignment.
    assert np.allclose(first[:, 2:].astype(float), again[:, 2:].astype(float), rtol=0, atol=1e-12)
    assert np.allclose(small[:, 2:].astype(float), first[:50, 2:].astype(float), rtol=0, atol=1e-12)
    assert w.prev_fit_size == [400]


def test_features_are_the_pca_of_the_mean_vectors(fitted):
    w, X = fitted
    model = w.w2v_models[0]
    means = np.array([w.w2v_for_sentence(model, s.split()) for s in X[:, 1]])
    expected = w.truncated_svd[0].transform(means)
    assert np.allclose(w.generate_feature(0, X[:, 1]), expected, rtol=0, atol=1e-12)


def test_mean_vector_is_numpy_mean_of_known_tokens(fitted):
    w, X = fitted
    model = w.w2v_models[0]
    tokens = ["the", "fox", "unknown-token", "the", ["unhashable"]]
    expected = (model.wv["the"].astype(np.float64) + model.wv["fox"] + model.wv["the"]) / 3
    got = w.w2v_for_sentence(model, tokens)
    assert got.dtype == np.float64 and got.shape == (50,)
    assert np.array_equal(got, expected)
    assert np.array_equal(w.w2v_for_sentence(model, ["nothing", "known"]), np.zeros(50))


def test_tokens_split_on_runs_of_whitespace(fitted):
    w, _ = fitted
    spaced = np.array(["  the\t\tfox  ", "the fox", "", "   "], dtype=object)
    out = w.generate_feature(0, spaced)
    assert np.array_equal(out[0], out[1])
    assert np.array_equal(out[2], out[3])


def test_zero_rows_give_an_empty_block(fitted):
    w, _ = fitted
    assert w.generate_feature(0, np.array([], dtype=object)).shape == (0, 4)


def test_batches_agree_with_one_pass(rng):
    X = sentence_matrix(rng, 8001)
    w = ws.Word2VecTransformer(output_dim=3, text_columns=[1]).fit(X)
    whole = w.generate_feature(0, X[:, 1])
    assert np.allclose(whole[-5:], w.generate_feature(0, X[-5:, 1]), rtol=0, atol=1e-12)


@pytest.mark.parametrize("rows, output_dim, components", [
    (10, 30, 10),    # fewer rows than output_dim
    (200, 60, 50),   # output_dim above the vector width
    (1, 5, 0),       # one row has no direction to keep
])
def test_missing_components_are_zero_columns(rng, rows, output_dim, components):
    X = np.array([["the cat sat on the mat"] if i % 2 else ["the dog sat on the car"] for i in range(rows)],
                 dtype=object)
    w = ws.Word2VecTransformer(output_dim=output_dim, text_columns=[0], min_count=1).fit(X)
    out = w.generate_feature(0, X[:, 0])
    assert out.shape == (rows, output_dim)
    assert not out[:, components:].any()


def test_empty_vocabulary_gives_zero_features(rng):
    X = np.array([[f"w{i} v{i}"] for i in range(30)], dtype=object)
    w = ws.Word2VecTransformer(output_dim=3, text_columns=[0]).fit(X)  # every token occurs once
    assert w.w2v_models == [None]
    out = w.transform(X)
    assert out.shape == (30, 4) and not out[:, 1:].astype(float).any()


def test_generate_feature_before_fit_fails():
    with pytest.raises(IndexError):
        ws.Word2VecTransformer().generate_feature(0, np.array(["a"], dtype=object))


def test_cells_that_are_no_text_fail(fitted):
    w, X = fitted
    with pytest.raises(AttributeError):
        w.generate_feature(0, np.array([1.5], dtype=object))


def test_second_fit_retrains(fitted, rng):
    w, X = fitted
    first_model = w.w2v_models[0]
    w.fit(sentence_matrix(rng, 100))
    assert w.w2v_models[0] is not first_model and w.prev_fit_size == [100]


def test_width_keyword_follows_the_gensim_major_version(fitted):
    import gensim
    assert ws.gensim_major_version == int(gensim.__version__.split(".")[0])


class KeyedVectorsDouble:
    """Keyed vectors as gensim 4 exposes them: a token-to-row dict and a matrix."""

    def __init__(self, vectors):
        self.vectors = vectors
        self.key_to_index = {"a": 0, "b": 1, "c": 2, "gone": 7}

    def __contains__(self, key):
        return self.key_to_index.get(key, -1) >= 0

    def __getitem__(self, key):
        return self.vectors[self.key_to_index[key]]


class ModelDouble:
    def __init__(self, vectors, keyed_vectors=None):
        self.wv = keyed_vectors or KeyedVectorsDouble(vectors)


def gensim_model(vectors):
    """gensim's own keyed vectors, holding the given matrix as it is laid out."""
    from gensim.models import KeyedVectors
    kv = KeyedVectors(vectors.shape[1])
    kv.add_vectors(["a", "b", "c"], np.ascontiguousarray(vectors, dtype=np.float32))
    kv.key_to_index["gone"] = 7
    kv.vectors = vectors
    return ModelDouble(vectors, kv)


class FirstTwo:
    """A fitted reduction that keeps the first two columns."""

    def transform(self, X):
        return X[:, :2]


BASE = np.arange(150, dtype=np.float32).reshape(3, 50) / 7


@pytest.mark.parametrize("vectors", [
    BASE,
    BASE.astype(">f4"),                                   # big-endian
    BASE.astype(np.float64),
    np.repeat(BASE, 2, axis=1)[:, ::2],                   # strided rows
    (lambda a: (a.setflags(write=False), a)[1])(BASE.copy()),  # read-only
])
@pytest.mark.parametrize("make", [ModelDouble, gensim_model])
def test_mean_vectors_do_not_depend_on_the_layout_of_the_vectors(vectors, make):
    w = ws.Word2VecTransformer()
    words = ["a", "c", "zz", "gone", "a"]  # a row past the matrix is skipped
    expected = (BASE[0].astype(np.float64) + BASE[2] + BASE[0]) / 3
    assert np.array_equal(w.w2v_for_sentence(make(vectors), words), expected)
    w.w2v_models, w.is_svd_fit, w.truncated_svd, w.output_dim = [make(vectors)], [True], [FirstTwo()], 3
    out = w.generate_feature(0, np.array(["a c zz gone a", ""], dtype=object))
    assert out.tolist() == [[expected[0], expected[1], 0.0], [0.0, 0.0, 0.0]]


def test_vectors_of_another_width_are_skipped():
    w = ws.Word2VecTransformer()
    assert not w.w2v_for_sentence(ModelDouble(np.ones((3, 10), dtype=np.float32)), ["a"]).any()


def test_tokens_match_whatever_width_their_text_is_stored_in():
    # "café" sits in texts of one, two and four bytes per character.
    cells = ["café tea", "café tea \u2615", "café tea \U0001F600", "tea café"] * 10
    X = np.array(cells, dtype=object).reshape(-1, 1)
    w = ws.Word2VecTransformer(output_dim=2, text_columns=[0], min_count=1).fit(X)
    model = w.w2v_models[0]
    rows = ["café tea", "\u2615 café tea", "tea \U0001F600 café", "café \u0100"]
    out = w.generate_feature(0, np.array(rows, dtype=object))
    means = np.array([w.w2v_for_sentence(model, r.split()) for r in rows])
    assert np.allclose(out, w.truncated_svd[0].transform(means), rtol=0, atol=1e-12)
    assert not np.allclose(means[0], means[1])


class SplitKeeper(str):
    """A cell whose split() hands out a list it keeps: a token that is no
    text and, hashed by the vocabulary's lookup, empties that list and makes
    another of the same length, of known tokens, which may take the memory
    of the first one's items."""

    def split(self):
        owner = self

        class Token:
            def __hash__(self):
                if owner.changing:
                    owner.tokens[:] = []
                    owner.kept.append(["a"] * 8)
                return 12345

            def __eq__(self, other):
                return False

        self.tokens = [Token()] + ["zz%d" % k for k in range(7)]
        return self.tokens


@pytest.mark.parametrize("changing", [False, True])
def test_tokens_are_read_as_split_gave_them(changing):
    # Nothing in the cell is known: the mean is zero even when the token list
    # is emptied while its first token is looked up.
    w = ws.Word2VecTransformer()
    w.w2v_models, w.is_svd_fit, w.truncated_svd, w.output_dim = [gensim_model(BASE)], [True], [FirstTwo()], 2
    cell = SplitKeeper("a b")
    cell.changing, cell.kept = changing, []
    X = np.empty(1, dtype=object)
    X[0] = cell
    assert w.generate_feature(0, X).tolist() == [[0.0, 0.0]]


class ListClearingCell(str):
    """A cell whose split() empties a list (once), then splits as a text does."""

    def split(self):
        if self.target:
            self.target[:] = []
        return str.split(self)


@pytest.mark.parametrize("clearing", [False, True])
def test_fit_trains_every_column_the_list_held_at_the_call(clearing):
    columns = [0, 1]
    X = np.empty((20, 2), dtype=object)
    for i in range(20):
        X[i, 0] = ListClearingCell("the cat sat on the mat" if i % 2 else "the dog ran to the car")
        X[i, 0].target = columns if clearing else None
        X[i, 1] = "red blue green" if i % 2 else "small big house"
    w = ws.Word2VecTransformer(output_dim=2, text_columns=columns, min_count=1).fit(X)
    assert len(w.w2v_models) == 2 and all(m is not None for m in w.w2v_models)
    assert w.is_svd_fit == [True, True]
