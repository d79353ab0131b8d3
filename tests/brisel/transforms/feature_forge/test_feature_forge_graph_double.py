import multiprocessing
import pickle

import numpy as np

from ff_graph_double import TransformGraphDouble
import quarn_libs.brisel.transforms.feature_forge as ff


def _cache_size(graph):
    return len(graph.fc_cache)


def test_double_records_and_answers_the_cache(tgraph):
    assert not tgraph.fcache_contains_key("is_positive", "a")
    tgraph.add_to_fc_cache("is_positive", "a", np.bool_(False))
    assert tgraph.fcache_contains_key("is_positive", "a")
    assert tgraph.does_col_satisfy_fc("is_positive", "a") is np.bool_(False)
    assert [c[0] for c in tgraph.calls] == ["contains", "store", "contains", "read"]


def test_double_pickles_and_reaches_worker_processes(make_tgraph):
    graph = make_tgraph(max_feature_generate_one_node=3, multiprocessing=True, cache={("f", "c"): True})
    clone = pickle.loads(pickle.dumps(graph))
    assert (clone.max_feature_generate_one_node, clone.multiprocessing, clone.fc_cache) == (3, True, {("f", "c"): True})
    with multiprocessing.get_context("fork").Pool(1) as pool:
        assert pool.apply(_cache_size, (graph,)) == 1


def test_transforms_and_stages_store_the_graph_itself(tgraph):
    assert ff.TA1(np.log, tgraph=tgraph).tgraph is tgraph
    assert ff.TNoOp(np.log, "log", None, None, tgraph).tgraph is tgraph
    assert ff.TAM(ff.PCA(), None, tgraph).tgraph is tgraph
    assert isinstance(tgraph, TransformGraphDouble)
