"""Word-embedding features against a plain rendering of the same steps on the
trained models, and the estimator protocol (clone, overriding)."""
import numpy as np
import pytest
from gensim.models import KeyedVectors
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from sklearn.base import clone

from quarn_libs.transformers import word_stages as ws

VOCAB = ["the", "cat", "sat", "on", "mat", "dog", "ran", "fast", "café", "\u2615", "\U0001F600"]


def ref_w2v_for_sentence(model, words):
    vec = np.zeros(50)
    count = 0
    for word in words:
        try:
            if word in model.wv:
                vec += model.wv[word]
                count += 1
        except Exception:  # noqa: BLE001 - a token that cannot be read is skipped
            pass
    return vec / (count or 1)


def ref_generate_feature(w, index, column_val):
    n = len(column_val)
    means = np.nan_to_num([ref_w2v_for_sentence(w.w2v_models[index], c.split()) for c in column_val])
    out = np.zeros((n, w.output_dim))
    if n and w.is_svd_fit[index]:
        block = w.truncated_svd[index].transform(means.reshape(n, 50))
        out[:, :block.shape[1]] = block
    return out


@pytest.fixture(scope="module")
def trained():
    rng = np.random.RandomState(5)
    X = np.array([[" ".join(rng.choice(VOCAB, 5))] for _ in range(300)], dtype=object)
    return ws.Word2VecTransformer(output_dim=4, text_columns=[0], min_count=2).fit(X)


cells = st.lists(st.sampled_from(VOCAB + ["unknown", " ", "\t", ""]), max_size=6).map(" ".join)


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(cells, max_size=30))
def test_features_agree_with_the_rendering(trained, rows):
    column = np.array(rows, dtype=object)
    got = trained.generate_feature(0, column)
    assert got.dtype == np.float64 and got.shape == (len(rows), 4)
    assert np.allclose(got, ref_generate_feature(trained, 0, column), rtol=0, atol=1e-12)


def test_fit_reduction_is_the_pca_of_the_fit_rows(trained):
    # Refitting an unfitted copy on the rendered mean vectors of the same rows
    # gives the same components.
    rng = np.random.RandomState(5)
    X = np.array([" ".join(rng.choice(VOCAB, 5)) for _ in range(300)], dtype=object)
    means = np.nan_to_num([ref_w2v_for_sentence(trained.w2v_models[0], c.split()) for c in X])
    pca = clone(trained.truncated_svd[0]).fit(means)
    assert np.allclose(np.abs(pca.components_), np.abs(trained.truncated_svd[0].components_), atol=1e-9)


def test_a_default_built_generator_clones():
    for w in (ws.Word2VecTransformer(), ws.Word2VecTransformer(column_headers_list=None),
              ws.Word2VecTransformer(column_headers_list=[])):
        copy = clone(w)
        assert copy.column_headers_list == [] and copy.get_params().keys() == w.get_params().keys()


def test_only_the_shared_default_and_none_get_a_list_of_their_own():
    a, b = ws.Word2VecTransformer(), ws.Word2VecTransformer(column_headers_list=None)
    shared = ws.Word2VecTransformer.__init__.__defaults__[1]
    assert a.column_headers_list is not shared and b.column_headers_list is not a.column_headers_list
    own = []
    assert ws.Word2VecTransformer(column_headers_list=own).column_headers_list is own
    # The property itself still gives every false value a new list.
    a.column_headers_list = own
    assert a.column_headers_list == [] and a.column_headers_list is not own
    assert shared == []


def test_a_subclass_mean_of_a_sentence_is_used(trained):
    class Halved(ws.Word2VecTransformer):
        def w2v_for_sentence(self, train_w2v, words):
            return super().w2v_for_sentence(train_w2v, words) / 2 + np.inf * (len(words) == 1)

    h = Halved(output_dim=4, text_columns=[0])
    h.w2v_models, h.truncated_svd, h.is_svd_fit = trained.w2v_models, trained.truncated_svd, [True]
    column = np.array(["the cat", "dog"], dtype=object)
    means = np.nan_to_num([Halved.w2v_for_sentence(h, trained.w2v_models[0], c.split()) for c in column])
    assert np.allclose(h.generate_feature(0, column), trained.truncated_svd[0].transform(means), atol=1e-12)


@pytest.mark.parametrize("width", [3, 51])
def test_a_subclass_mean_of_another_width_is_refused(trained, width):
    class Short(ws.Word2VecTransformer):
        def w2v_for_sentence(self, train_w2v, words):
            return np.zeros(width)

    s = Short(output_dim=4, text_columns=[0])
    s.w2v_models, s.truncated_svd, s.is_svd_fit = trained.w2v_models, trained.truncated_svd, [True]
    with pytest.raises(ValueError, match="^a mean vector must hold 50 values$"):
        s.generate_feature(0, np.array(["the cat"], dtype=object))


def test_mean_of_a_sentence_keeps_what_the_vectors_hold():
    # nan_to_num belongs to the feature matrix, not to the mean of one sentence.
    kv = KeyedVectors(50)
    kv.add_vectors(["a", "b"], np.array([np.full(50, np.nan), np.full(50, np.inf)], dtype=np.float32))
    model = type("M", (), {"wv": kv})()
    w = ws.Word2VecTransformer()
    assert np.isnan(w.w2v_for_sentence(model, ["a"])).all()
    assert np.isinf(w.w2v_for_sentence(model, ["b"])).all()
    w.w2v_models, w.is_svd_fit, w.truncated_svd, w.output_dim = [model], [False], [None], 2
    assert not w.generate_feature(0, np.array(["a b"], dtype=object)).any()


class OddKeys(KeyedVectors):
    """Keyed vectors whose membership answers differ from their dict."""

    def __contains__(self, key):
        return key == "b"


def test_keyed_vectors_of_another_kind_are_asked_token_by_token():
    vectors = np.arange(100, dtype=np.float32).reshape(2, 50)
    kv = OddKeys(50)
    kv.add_vectors(["a", "b"], vectors)
    model = type("M", (), {"wv": kv})()
    w = ws.Word2VecTransformer()
    assert np.array_equal(w.w2v_for_sentence(model, ["a", "b"]), vectors[1].astype(float))


class Key(str):
    pass


@pytest.mark.parametrize("key, row", [(Key("a"), 0), ("a", np.int64(0))])
def test_odd_vocabulary_entries_are_looked_up_as_the_dict_does(key, row):
    vectors = np.arange(100, dtype=np.float32).reshape(2, 50)
    kv = KeyedVectors(50)
    kv.add_vectors(["x", "y"], vectors)
    kv.key_to_index = {key: row, "y": 1}
    model = type("M", (), {"wv": kv})()
    w = ws.Word2VecTransformer()
    w.w2v_models, w.is_svd_fit, w.truncated_svd, w.output_dim = [model], [True], [FirstTwo()], 2
    assert np.array_equal(w.w2v_for_sentence(model, ["a"]), vectors[0].astype(float))
    assert w.generate_feature(0, np.array(["a"], dtype=object)).tolist() == [vectors[0, :2].tolist()]


class FirstTwo:
    def transform(self, X):
        return X[:, :2]


@pytest.mark.parametrize("column", [np.array([1.5, 2.5]), np.array([1, 2])])
def test_number_columns_cannot_be_split(trained, column):
    with pytest.raises(AttributeError, match="split"):
        trained.generate_feature(0, column)
    with pytest.raises(AttributeError, match="split"):
        ws.Word2VecTransformer(text_columns=[0], min_count=1).fit(column.reshape(-1, 1))


def test_cells_must_be_texts_even_without_a_vocabulary():
    w = ws.Word2VecTransformer(output_dim=2, text_columns=[0]).fit(np.array([["a b"]] * 3, dtype=object))
    assert w.w2v_models == [None]
    with pytest.raises(AttributeError):
        w.generate_feature(0, np.array(["a", 3], dtype=object))


@pytest.mark.parametrize("output_dim", [2.0, "2"])
def test_an_output_dim_that_is_no_integer_is_a_type_error(output_dim):
    X = np.array([["the cat sat"], ["the dog ran"]] * 10, dtype=object)
    with pytest.raises(TypeError):
        ws.Word2VecTransformer(output_dim=output_dim, text_columns=[0], min_count=1).fit(X)


def test_the_fit_sample_follows_the_components_own_cap(monkeypatch):
    seen = []
    real = np.random.choice

    def recording(a, size=None, replace=True, p=None):
        seen.append((a, size, replace))
        return real(a, size, replace, p)
    monkeypatch.setattr(np.random, "choice", recording)
    X = np.array([["the cat sat"], ["the dog ran fast"]] * 20, dtype=object)
    w = ws.Word2VecTransformer(output_dim=2, text_columns=[0], min_count=1)
    w.pca_max_size = 30
    w.fit(X)
    assert (40, 30, False) in seen and w.prev_fit_size == [30]


@pytest.mark.filterwarnings("ignore:invalid value encountered in divide:RuntimeWarning")  # rows all alike
@settings(max_examples=25, deadline=None)
@given(st.lists(cells, min_size=1, max_size=12), st.integers(0, 4))
def test_a_column_goes_without_a_model_exactly_when_training_would_fail(rows, min_count):
    from gensim.models import Word2Vec
    X = np.array(rows, dtype=object).reshape(-1, 1)
    w = ws.Word2VecTransformer(output_dim=2, text_columns=[0], min_count=min_count).fit(X)
    try:
        Word2Vec([r.split() for r in rows], min_count=min_count, vector_size=50, workers=1)
        trains = True
    except RuntimeError:
        trains = False
    assert (w.w2v_models[0] is not None) == trains
    assert w.generate_feature(0, X[:, 0]).shape == (len(rows), 2)
