"""The module body: what it imports and defines."""
import inspect

import gensim
import numpy as np
import statistics
from gensim.models import Word2Vec
from sklearn.base import BaseEstimator, TransformerMixin
from sklearn.decomposition import PCA

from quarn_libs.transformers import word_stages as ws


def test_imported_names():
    assert (ws.np, ws.statistics, ws.gensim) == (np, statistics, gensim)
    assert (ws.BaseEstimator, ws.TransformerMixin, ws.Word2Vec, ws.PCA) == (BaseEstimator, TransformerMixin,
                                                                           Word2Vec, PCA)


def test_key_holder():
    assert ws.WordStagesList.word2vec == "word2vec"
    assert ws.WordStagesList.__bases__ == (object,)


def test_class_bases():
    for cls in (ws.SmallDataTextDetector, ws.TextTransformer, ws.SmallDataTextTransformer):
        assert cls.__bases__ == (BaseEstimator, TransformerMixin)
    assert ws.Word2VecTransformer.__bases__ == (ws.SmallDataTextTransformer,)


def test_signatures():
    assert str(inspect.signature(ws.TextTransformer)) == (
        "(text_processing_options, column_headers_list=[], drop_columns=False, min_num_words=3, "
        "columns_to_be_deleted=[], text_columns=None, activate_flag=True)")
    assert str(inspect.signature(ws.Word2VecTransformer)) == (
        "(output_dim=30, column_headers_list=[], svd_num_iter=5, drop_columns=False, activate_flag=True, "
        "min_count=5, text_columns=None, text_processing_options={})")
    assert str(inspect.signature(ws.SmallDataTextDetector._is_text)) == (
        "(self, column, return_counts=False, max_sentences=70000)")
    assert str(inspect.signature(ws._compute_end_index)) == "(column, index, num_batches, batch_size)"
