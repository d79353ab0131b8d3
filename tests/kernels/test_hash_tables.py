"""The native hash tables are keyed by a seed drawn once per process: keys
crafted against a fixed hash spread like any others, and no answer depends
on the seed."""
import json
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import crafted_keys as crafted

RANDOM = np.random.default_rng(5).integers(0, 2**63, 40_000).tolist()

# Linear probing at the tables' load keeps the longest run of occupied slots
# to a few dozen for keys that spread; keys that share a home slot make one
# run as long as they are many.
SPREAD = 200


@pytest.mark.parametrize("keys", [
    pytest.param(RANDOM, id="random"),
    pytest.param(list(range(40_000)), id="consecutive"),
    pytest.param(crafted.multiply_colliding(40_000), id="against a golden-ratio multiply"),
    pytest.param(crafted.splitmix_colliding(40_000), id="against splitmix64"),
    pytest.param([k << 40 for k in range(40_000)], id="high bits only"),
])
def test_key_table_spreads_crafted_keys(layer_probe, keys):
    assert layer_probe.key_table_longest_run(keys) < SPREAD


def test_a_key_table_refuses_a_key_past_its_largest_number(layer_probe):
    """A table numbers its keys in a type of its own (32 bits in the library):
    with 8-bit numbers it numbers 128 keys, keeps them, and refuses the 129th
    rather than giving it a wrapped number."""
    keys = RANDOM[:128]
    assert layer_probe.small_key_table_numbers(keys + keys[::-1]) == list(range(128)) + list(range(127, -1, -1))
    with pytest.raises(RuntimeError, match="at most 128 keys"):
        layer_probe.small_key_table_numbers(keys + [2**63 + 5])


# Keys enough to grow a table past each of its steps of fill (2^16 and 2^19
# slots), drawn with repeats in an order of their own: whole numbers over the
# whole 64-bit range and eighths, whose slots hold them beside 32-bit numbers.
GROWN = 300_000
GROWN_ROWS = np.random.default_rng(8).permutation(np.concatenate([np.arange(GROWN)] * 2)[: GROWN + GROWN // 3])


@pytest.mark.parametrize("keys", [
    pytest.param(np.random.default_rng(9).integers(-2**63, 2**63 - 1, GROWN, dtype=np.int64), id="int64"),
    pytest.param(np.arange(GROWN) / 8 - 1000, id="eighths"),
])
def test_grown_tables_give_the_libraries_answers(keys):
    from quarn_libs.brisel.transforms.feature_forge_more import Frequency
    from quarn_libs.utils import prep_kernels as pk

    column = keys[GROWN_ROWS]
    frame = pd.DataFrame({0: column})
    pd.testing.assert_series_equal(Frequency().fit(column.reshape(-1, 1)).hsh_, frame.groupby([0])[0].count(),
                                   check_exact=True)
    # The distinct values of a run are hashed while they are at most an
    # eighth of its rows, sorted beyond: both ways.
    for run in (column, keys[GROWN_ROWS % (GROWN // 8)]):
        got = pk.get_unique_values(run, return_index=True, return_counts=True)
        for mine, numpys in zip(got, np.unique(run, return_index=True, return_counts=True)):
            np.testing.assert_array_equal(mine, numpys)
    references = keys[::3]
    assert np.array_equal(pk.numpy_isin(column, references), np.isin(column, references))


@pytest.mark.parametrize("make", [
    crafted.fnv_colliding_tokens,
    crafted.chained_splitmix_colliding_texts,
    crafted.python_hash_colliding_texts,
], ids=["against FNV-1a", "against chained splitmix64", "against this process's str hash"])
def test_token_table_spreads_crafted_tokens(layer_probe, make):
    tokens = make(2000)
    assert len(set(tokens)) == 2000
    assert layer_probe.token_table_longest_run(tokens) < SPREAD


# A standard unordered set of 40,000 keys inserted at once has this many
# buckets (libstdc++); hashing an integer as itself, it puts every multiple of
# it in one bucket.
STD_BUCKETS_40000 = 42043


@pytest.mark.parametrize("keys", [
    pytest.param(RANDOM, id="random"),
    pytest.param([STD_BUCKETS_40000 * j for j in range(40_000)], id="against the identity hash"),
])
def test_standard_sets_spread_crafted_keys(layer_probe, keys):
    assert layer_probe.standard_set_largest_bucket(keys) < 20


# Fifty seeds, the same in every run, among which the folded multiply alone
# (without the second multiply) crowds some of the key sets below.
SEEDS = np.random.default_rng(35).integers(0, 2**64, (50, 4), dtype=np.uint64).tolist()


def mean_probes(hashes, bits=12):
    """Slots visited per look-up when the hashes go in turn into a table of
    2**bits slots, homed by their top bits and probed linearly."""
    size = 1 << bits
    occupied = bytearray(size)
    visited = 0
    for h in hashes:
        at = h >> (64 - bits)
        while occupied[at]:
            at = (at + 1) & (size - 1)
            visited += 1
        occupied[at] = 1
        visited += 1
    return visited / len(hashes)


def float_bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64).tolist()


@pytest.mark.parametrize("keys", [
    pytest.param(float_bits(np.arange(1000) / 2), id="halves"),
    pytest.param(float_bits(np.arange(1000) / 4), id="quarters"),
    pytest.param(float_bits(np.arange(1000) / 8), id="eighths"),
    pytest.param(float_bits(np.random.default_rng(6).uniform(0, 1000, 1000)), id="full mantissa"),
    pytest.param([k << 20 for k in range(1000)], id="power-of-two stride"),
    pytest.param(RANDOM[:1000], id="random"),
])
def test_keys_spread_alike_under_every_seed(layer_probe, keys):
    """Keys that vary in a few bits spread as random keys do under each of the
    seeds, a quarter of the slots taken: a look-up visits about 1.16 slots
    then, and more than 1.3 only where the top bits crowd."""
    worst = max(mean_probes(layer_probe.seeded_hashes(keys, seed)) for seed in SEEDS)
    assert worst < 1.3


def test_the_crafted_keys_do_collide_under_the_fixed_hashes():
    """The generators make what they claim, so the spread above is the seed's doing."""
    golden = {((k * crafted.GOLDEN) & crafted.M64) >> 48 for k in crafted.multiply_colliding(1000)}
    assert golden == {0}
    assert {crafted.splitmix(k) & 0xFFFFFFFF for k in crafted.splitmix_colliding(1000)} == {0}
    assert {hash(t) & 0xFFF for t in crafted.python_hash_colliding_texts(50)} == {0}


CHILD = r"""
import json, sys
import numpy as np, pandas as pd
sys.path.insert(0, sys.argv[1])
import crafted_keys as crafted
from quarn_libs.brisel.transforms.feature_forge_more import Frequency, GroupByMedian
from quarn_libs.utils import prep_kernels as pk
import importlib.util
probe_spec = importlib.util.spec_from_file_location("_layer_probe", sys.argv[2])
probe = importlib.util.module_from_spec(probe_spec); probe_spec.loader.exec_module(probe)

wide = np.array(crafted.multiply_colliding(3000), dtype=np.uint64).view(np.int64)
keys = np.concatenate([wide, wide[::7], np.arange(50)])
X = np.column_stack([keys, np.arange(keys.size) % 11]).astype(np.int64)
texts = np.array(crafted.chained_splitmix_colliding_texts(300) * 2)
objects = np.array(crafted.python_hash_colliding_texts(300) + ["x", "y", "x"], dtype=object)
answers = {
    "frequency": Frequency().fit(X[:, :1]).transform(X[:, :1]).ravel().tolist(),
    "median": GroupByMedian().fit(X.astype(float)).transform(X.astype(float)).ravel().tolist(),
    "unique ints": [a.tolist() for a in pk.get_unique_values(keys, return_index=True, return_counts=True)],
    "unique texts": [a.tolist() for a in pk.get_unique_values(texts, return_index=True, return_counts=True)],
    "unique objects": [a.tolist() for a in pk.get_unique_values(objects, return_index=True, return_counts=True)],
    "membership": pk.numpy_isin(keys[::5], list(map(int, wide[:40]))).tolist(),
}
print(json.dumps({"hash": probe.seeded_hash(12345), "answers": answers}))
"""


def test_the_seed_differs_between_processes_and_no_answer_depends_on_it(layer_probe_path):
    """With the interpreter's own hash fixed, so that both processes get the
    same crafted texts, only the tables' seed differs between them."""
    runs = []
    env = dict(os.environ, PYTHONHASHSEED="0")
    for _ in range(2):
        out = subprocess.run([sys.executable, "-c", CHILD, os.path.dirname(crafted.__file__), str(layer_probe_path)],
                             capture_output=True, text=True, check=True, env=env)
        runs.append(json.loads(out.stdout))
    assert runs[0]["hash"] != runs[1]["hash"]
    assert runs[0]["answers"] == runs[1]["answers"]


def test_the_seed_holds_within_a_process(layer_probe):
    assert layer_probe.seeded_hash(7) == layer_probe.seeded_hash(7)
    assert len({layer_probe.seeded_hash(k) for k in range(1000)}) == 1000
