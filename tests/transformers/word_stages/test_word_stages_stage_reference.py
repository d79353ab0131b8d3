"""The generator base's transform and the text stage against a plain
rendering of their steps, on generated matrices, header lists and column
lists, with a stand-in generator whose blocks are known."""
import copy

import numpy as np
from hypothesis import given, settings
from hypothesis import strategies as st

from quarn_libs.transformers import word_stages as ws

from test_word_stages_reference import ref_replace_special_chars


# ------------------------------------------------------- generator base

class RefBase:
    def __init__(self, transformer_name):
        self.transformer_name = transformer_name
        self.additional_columns = {}
        self.first_time = True
        self.columns_added_flag = False

    @property
    def column_headers_list(self):
        return self._column_headers_list

    @column_headers_list.setter
    def column_headers_list(self, value):
        self._column_headers_list = value if value else []

    @property
    def text_columns(self):
        return self._text_columns

    @text_columns.setter
    def text_columns(self, value):
        self._text_columns = value
        if self.text_columns is not None and len(self.text_columns) != 0:
            self.columns_added_flag = True

    def transform(self, X, y=None):
        W, k = X.shape[1], len(self.text_columns)
        prev_col_list = list(self.column_headers_list)
        if not prev_col_list:
            prev_col_list = [""] * k
        new_headers = []
        result = X
        for i, col in enumerate(self.text_columns):
            before = result.shape[1]
            block = self.generate_feature(i, X[:, col])
            col_index = col if col < len(prev_col_list) else i
            result = np.hstack((result, block))
            after = result.shape[1]
            shift = k if self.drop_columns else W
            numbers = list(range(before - shift, after - shift))
            name = prev_col_list[col_index]
            self.additional_columns["{}_{}_{}({})".format("NewTextFeature", col, self.transformer_name, name)] = numbers
            if self.first_time:
                new_headers += ["{}_{}_{}({})".format("NewTextFeature", p, self.transformer_name, name)
                                for p in numbers]
        if self.first_time:
            self.column_headers_list = prev_col_list + new_headers
            self.first_time = False
        if self.drop_columns:
            result = np.delete(result, np.s_[self.text_columns], axis=1)
        return result


def blocks(self, index, column):
    width = self.widths[index % len(self.widths)]
    return np.arange(len(column) * width, dtype=float).reshape(len(column), width) + 100 * index


def make(base, widths, headers, text_columns, drop):
    class Gen(base):
        generate_feature = blocks

        def __init__(self):
            super().__init__("gen")
            self.widths = widths
            self.column_headers_list = headers
            self.text_columns = text_columns
            self.drop_columns = drop
    return Gen()


def outcome(gen, X, calls):
    out = []
    for _ in range(calls):
        try:
            r = gen.transform(X)
            out.append(("ok", r.dtype.kind, r.shape, r.tolist(), r is X))
        except Exception as e:  # noqa: BLE001 - the error's kind is compared
            out.append(("error", type(e).__name__))
        out.append((dict(gen.additional_columns), list(gen.column_headers_list), gen.first_time,
                    gen.columns_added_flag))
    return out


@settings(max_examples=300, deadline=None)
@given(st.integers(1, 5), st.integers(0, 3), st.data())
def test_generator_base_transform_agrees_with_the_rendering(w, n, data):
    X = np.arange(n * w, dtype=float).reshape(n, w).astype(data.draw(st.sampled_from([float, object])))
    text_columns = data.draw(st.lists(st.integers(-w, w - 1), max_size=3))
    headers = data.draw(st.none() | st.lists(st.sampled_from(["a", "b", "c"]), max_size=w + 1))
    widths = data.draw(st.lists(st.integers(0, 3), min_size=1, max_size=3))
    drop = data.draw(st.sampled_from([False, True, 0, 1]))
    calls = data.draw(st.integers(1, 2))
    native = make(ws.SmallDataTextTransformer, widths, copy.copy(headers), list(text_columns), drop)
    ref = make(RefBase, widths, copy.copy(headers), list(text_columns), drop)
    assert outcome(native, X.copy(), calls) == outcome(ref, X.copy(), calls)


# ------------------------------------------------------------ text stage

class StandIn(ws.SmallDataTextTransformer):
    """A generator built from its settings, as the stage builds one."""

    def __init__(self, text_processing_options={}):
        super().__init__("gen")
        self.options = text_processing_options
        self.widths = [text_processing_options.get("width", 2)]
        self.column_headers_list = text_processing_options["column_headers_list"]
        self.text_columns = text_processing_options["text_columns"]
        self.drop_columns = text_processing_options["drop_columns"]

    def fit(self, X, y=None):
        return self

    generate_feature = blocks


class RefStage:
    def __init__(self, text_processing_options, column_headers_list=[], drop_columns=False, min_num_words=3,
                 columns_to_be_deleted=[], text_columns=None, activate_flag=True):
        self.text_processing_options = text_processing_options
        self.column_headers_list = column_headers_list
        self.drop_columns = drop_columns
        self.is_first = True
        self.text_columns = text_columns
        self.columns_added_flag = False
        self.min_num_words = min_num_words
        self.columns_to_be_deleted = columns_to_be_deleted
        self.activate_flag = activate_flag
        self.transformer_map = {"word2vec": StandIn}
        self.transformer_objs = []
        self.text_detector = ws.SmallDataTextDetector()

    def replace_special_chars(self, X):
        return ref_replace_special_chars(X)

    def fit(self, X, y=None):
        self.transformer_objs = []
        if self.text_columns is None:
            self.text_columns = self.text_detector.detect_sentence_type(X, self.min_num_words)
            if len(self.text_columns) == 0:
                return self
        if self.columns_to_be_deleted is not None and self.drop_columns is True:
            self.columns_to_be_deleted = list(set(self.columns_to_be_deleted) | set(self.text_columns))
        elif self.drop_columns is True:
            self.columns_to_be_deleted = self.text_columns
        if len(self.text_columns) > 0:  # an empty block has nothing to clean
            X[:, self.text_columns] = self.replace_special_chars(X[:, self.text_columns])
        for key in self.text_processing_options.keys():
            cls = self.transformer_map[key]
            settings_ = dict(self.text_processing_options[key])
            settings_["text_columns"] = self.text_columns
            settings_["column_headers_list"] = self.column_headers_list
            settings_["drop_columns"] = False
            gen = cls(text_processing_options=settings_)
            gen.fit(X)
            self.transformer_objs.append(gen)
        return self

    def transform(self, X, y=None):
        if self.is_first:
            new_names = []
        if not self.activate_flag or len(self.text_columns) == 0:
            return X
        X[:, self.text_columns] = self.replace_special_chars(X[:, self.text_columns])
        w = X.shape[1]
        result = X
        for gen in self.transformer_objs:
            transformed = gen.transform(X)
            result = np.hstack((result, transformed[:, w:]))
            if self.is_first:
                names = list(gen.column_headers_list)
                added = transformed.shape[1] - w
                # The generator names its new columns last in its list.
                new_names += names[len(names) - added:] if 0 < added <= len(names) else names[min(w, len(names)):]
        if self.is_first:
            self.is_first = False
            if len(self.text_columns) > 0:
                self.columns_added_flag = True
            given = list(self.column_headers_list)
            headers = given + new_names
            # Without headers of X there is no header of a deleted column to remove.
            if len(self.columns_to_be_deleted) > 0 and given:
                for i in sorted(self.columns_to_be_deleted, reverse=True):
                    del headers[i]
            self.column_headers_list = headers
        if len(self.columns_to_be_deleted) > 0:
            result = np.delete(result, self.columns_to_be_deleted, axis=1)
        return result


def stage_outcome(stage, X, steps):
    out = []
    for step in steps:
        try:
            r = getattr(stage, step)(X)
            out.append(("ok", r is stage, r is X) + ((r.dtype.kind, r.tolist()) if step == "transform" else ()))
        except Exception as e:  # noqa: BLE001 - the error's kind is compared
            out.append(("error", type(e).__name__))
        deleted = stage.columns_to_be_deleted
        out.append((X.tolist(), stage.is_first, stage.columns_added_flag, list(stage.column_headers_list),
                    sorted(deleted) if isinstance(deleted, list) else deleted,
                    [(g.options, list(g.text_columns)) for g in stage.transformer_objs]))
    return out


cell = st.sampled_from(["Zürich is big", "nan", np.nan, "plain words here", 3, None, "ÄÖ", "a b"])


@settings(max_examples=300, deadline=None)
@given(st.integers(1, 4), st.integers(0, 3), st.data())
def test_text_stage_agrees_with_the_rendering(w, n, data):
    X = np.empty((n, w), dtype=object)
    for i in range(n):
        for j in range(w):
            X[i, j] = data.draw(cell)
    text_columns = data.draw(st.lists(st.integers(0, w - 1), max_size=2, unique=True))
    headers = data.draw(st.sampled_from([[], [f"h{j}" for j in range(w)]]))
    options = data.draw(st.sampled_from([{}, {"word2vec": {"width": 1}}, {"word2vec": {"width": 2}},
                                         {"word2vec": {}, "other": {}}]))
    kwargs = dict(column_headers_list=list(headers),
                  drop_columns=data.draw(st.sampled_from([False, True, 1])),
                  columns_to_be_deleted=data.draw(st.sampled_from([[], [0], [w - 1, 0], None])),
                  text_columns=list(text_columns),
                  activate_flag=data.draw(st.booleans()))
    steps = data.draw(st.lists(st.sampled_from(["fit", "transform"]), min_size=1, max_size=4))
    native = ws.TextTransformer(copy.deepcopy(options), **copy.deepcopy(kwargs))
    native.transformer_map = {"word2vec": StandIn}
    ref = RefStage(copy.deepcopy(options), **copy.deepcopy(kwargs))
    assert stage_outcome(native, X.copy(), steps) == stage_outcome(ref, X.copy(), steps)
