"""A stand-in for the engine's transformation graph (TransformGraph).

It carries what the feature transforms read of the graph: the candidate cap
`max_feature_generate_one_node`, the switch `multiprocessing` and the
predicate-result cache keyed by (predicate name, column name). Every cache
call is recorded in `calls`, so tests can check what a transform asked.
Plain attributes only, defined at module level: it pickles, so worker
processes can receive it.
"""


class TransformGraphDouble:
    def __init__(self, max_feature_generate_one_node=None, multiprocessing=False, cache=None):
        self.max_feature_generate_one_node = max_feature_generate_one_node
        self.multiprocessing = multiprocessing
        self.fc_cache = dict(cache or {})
        self.calls = []

    def fcache_contains_key(self, fc_name, col_name):
        self.calls.append(("contains", fc_name, col_name))
        return (fc_name, col_name) in self.fc_cache

    def does_col_satisfy_fc(self, fc_name, col_name):
        self.calls.append(("read", fc_name, col_name))
        return self.fc_cache[(fc_name, col_name)]

    def add_to_fc_cache(self, fc_name, col_name, result):
        self.calls.append(("store", fc_name, col_name))
        self.fc_cache[(fc_name, col_name)] = result
