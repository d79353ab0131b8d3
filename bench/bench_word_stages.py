"""Text detection, cleaning and mean word vectors of word_stages on 10^5 rows of
sentences, next to the same jobs done on NumPy's fixed-width text arrays (the
NumPy-text path: `astype(str)`, `apply_along_axis`, `vectorize`, NumPy's sort
for the value counts), measured in the same run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_word_stages.py [rows] [repeats]

Data (object arrays): two sentence columns (8 and 14 words, some accented
words, ~2% NaN), a number column and a category column.

Rows    detect_sentence_type on the four columns; replace_special_chars on the
        two sentence columns; generate_feature of a fitted Word2VecTransformer
        (mean vectors and the reduction) next to the per-row NumPy mean over
        gensim's lookups with the same fitted PCA.

Each job is timed `repeats` times; the median is reported with the speedup
(counterpart's median / ours: above 1 means we are faster). Both sides draw
their samples from NumPy's generator, seeded alike before every run.
"""
import argparse
import logging
import statistics
import time

import numpy as np

from command_line import positive
from quarn_libs.transformers import word_stages as ws

WORDS = ("the a quick brown fox jumps over lazy dog cat sat on mat red blue green small big house river tree "
         "road car train sun moon star café naïve Zürich résumé").split()


def make_matrix(rows, seed=0):
    rng = np.random.RandomState(seed)
    vocab = np.array(WORDS + [f"w{i}" for i in range(2000)], dtype=object)

    def sentences(k):
        picks = vocab[rng.randint(0, len(vocab), (rows, k))]
        col = np.array([" ".join(r) for r in picks], dtype=object)
        col[rng.rand(rows) < 0.02] = np.nan
        return col

    X = np.empty((rows, 4), dtype=object)
    X[:, 0] = sentences(8)
    X[:, 1] = rng.normal(size=rows).round(3)
    X[:, 2] = sentences(14)
    X[:, 3] = rng.choice(np.array(["alpha", "beta", "gamma"], dtype=object), rows)
    return X


# --- the NumPy-text path ---------------------------------------------------------

def np_custom_unique(aux):
    aux.sort(kind="stable")
    mask = np.empty(aux.shape, dtype=bool)
    mask[:1] = True
    mask[1:] = aux[1:] != aux[:-1]
    return np.diff(np.concatenate(np.nonzero(mask) + ([mask.size],)))


def np_compute_num_words(column):
    n = len(column)
    k = 30000 if n > 100000 else int(0.3 * n)
    sample = column[np.random.choice(n, k, replace=False)].astype(str)
    sample = sample[sample != "nan"]
    return statistics.mean(len(s.strip().split(" ")) for s in sample)


def np_is_text(column, return_counts=False, max_sentences=70000):
    m = min(len(column), max_sentences)
    sample = column[np.random.choice(len(column), m, replace=False)].astype(str)
    sample[sample == "nan"] = ""
    try:
        sample.astype(np.float64)
        return (False, 0) if return_counts else False
    except ValueError:
        pass
    mean = np_compute_num_words(sample)
    counts = np_custom_unique(sample)
    if len(counts) < len(sample) / 5:
        verdict = False
    elif int(mean) == 1:
        verdict = int(len(sample) / len(counts)) != 1
    else:
        verdict = True
    return (verdict, mean) if return_counts else verdict


def np_detect_sentence_type(data, min_num_words):
    found = []
    for i in range(data.shape[1]):
        verdict, mean = np_is_text(data[:, i], return_counts=True)
        found.append(bool(verdict) and round(mean) >= min_num_words)
    return np.where(found)[0]


def np_replace_nan(column):
    if len(column) < 10000:
        texts = column.astype("str")
        texts[texts == "nan"] = ""
        return texts
    for start in range(0, len(column), 10000):
        part = column[start:start + 10000].astype("str")
        part[part == "nan"] = ""
        column[start:start + 10000] = part
    return column


def np_replace_special_chars(X):
    X = np.apply_along_axis(np_replace_nan, 0, X)
    vec = np.vectorize(ws.replace_unicode)
    for j in range(X.shape[1]):
        for start in range(0, X.shape[0], 50000):
            X[start:start + 50000, j] = vec(X[start:start + 50000, j])
    return X


def np_mean_vectors(model, column):
    out = np.zeros((len(column), 50))
    for i, cell in enumerate(column):
        vec, count = np.zeros(50), 0
        for token in cell.split():
            if token in model.wv:
                vec += model.wv[token]
                count += 1
        out[i] = vec / max(count, 1)
    return np.nan_to_num(out)


# --- timing --------------------------------------------------------------------------

def median_seconds(fn, repeats, prepare=None):
    times = []
    for _ in range(repeats):
        arg = prepare() if prepare else None
        np.random.seed(11)
        start = time.perf_counter()
        fn(arg) if prepare else fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("rows", nargs="?", type=positive, default=10**5, help="rows of the matrix (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=5, help="timed runs of each job (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    logging.disable(logging.WARNING)
    X = make_matrix(rows)
    detector = ws.SmallDataTextDetector()
    stage = ws.TextTransformer({})
    text = X[:, [0, 2]]

    # Same answers before timing anything.
    np.random.seed(11)
    ours = detector.detect_sentence_type(X, 3).tolist()
    np.random.seed(11)
    theirs = np_detect_sentence_type(X, 3).tolist()
    assert ours == theirs == [0, 2], (ours, theirs)
    cleaned = stage.replace_special_chars(text.copy())
    reference = np_replace_special_chars(text.copy())
    assert cleaned.tolist() == reference.tolist()

    fit_rows = min(rows, 20000)
    w2v = ws.Word2VecTransformer(output_dim=30, text_columns=[0])
    w2v.fit(stage.replace_special_chars(X[:fit_rows, [0]]))
    column = cleaned[:, 0]
    model, pca = w2v.w2v_models[0], w2v.truncated_svd[0]
    assert np.allclose(w2v.generate_feature(0, column), pca.transform(np_mean_vectors(model, column)),
                       rtol=0, atol=1e-9)

    cases = [
        ("detect_sentence_type", "4 columns", lambda: detector.detect_sentence_type(X, 3),
         lambda: np_detect_sentence_type(X, 3), "astype(str), astype(float64), sort", None),
        ("replace_special_chars", "2 sentences", lambda A: stage.replace_special_chars(A),
         lambda A: np_replace_special_chars(A), "astype(str), apply_along_axis, vectorize",
         lambda: text.copy()),
        ("generate_feature", "1 sentences", lambda: w2v.generate_feature(0, column),
         lambda: pca.transform(np_mean_vectors(model, column)), "per-row mean of wv[token], PCA", None),
    ]
    print(f"{rows} rows, median of {repeats}")
    print(f"{'job':24} {'columns':12} {'ours ms':>9} {'theirs ms':>10} {'speedup':>8}  counterpart")
    for job, columns, ours_fn, theirs_fn, counterpart, prepare in cases:
        t_ours = median_seconds(ours_fn, repeats, prepare)
        t_theirs = median_seconds(theirs_fn, repeats, prepare)
        print(f"{job:24} {columns:12} {t_ours * 1e3:9.1f} {t_theirs * 1e3:10.1f} {t_theirs / t_ours:7.1f}x  "
              f"{counterpart}")


if __name__ == "__main__":
    main()
