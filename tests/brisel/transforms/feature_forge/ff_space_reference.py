"""Plain-Python reference of the candidate search space: the tree map, the
cumulative map and the flat-index decoding, written out step by step, plus
the plain enumeration of distinct tuples the counts must agree with."""
import itertools

import numpy as np


def patterns(k):
    """Membership flags (b_0 .. b_{k-1}) in combi_index order."""
    grids = np.meshgrid(*([[0, 1]] * k))
    return np.array(grids).T.reshape(-1, k).tolist()


def tree(dims):
    out = {}

    def build(k, path, node):
        if k not in dims or dims[k] is None:
            return
        D = dims[k]
        if k == 0:
            root = [sorted(D)]
            out[(0,)] = (len(D), len(D), root, (len(D),))
            build(1, root, (0,))
            return
        parent = out[node]
        for combi, flags in enumerate(patterns(k)):
            subset, sizes, size = set(D), (), 1
            for j in range(k):
                s = parent[3][j] - flags[j]
                size *= s
                sizes += (s,)
                subset = subset & set(path[j]) if flags[j] else subset - set(path[j])
            sizes += (len(subset),)
            size *= len(subset)
            if size > 0:
                key = node + (combi,)
                new_path = path + [sorted(subset)]
                out[key] = (len(subset), size, new_path, sizes)
                build(k + 1, new_path, key)

    build(0, [], None)
    return out


def cumul(tree_map, n):
    out = {}

    def walk(key, left):
        if len(key) == n:
            if key in tree_map:
                out[key] = (left, tree_map[key][1])
            return
        sub = 0
        for i in range(2 ** len(key)):
            child = key + (i,)
            if child in tree_map:
                walk(child, left + sub)
                sub += out[child][1]
        out[key] = (left, sub)

    walk((), 0)
    return out


def candidate(dims, index):
    n = len(dims)
    tm = tree(dims)
    cm = cumul(tm, n)
    key = ()
    while len(key) < n:
        for i in range(2 ** len(key)):
            child = key + (i,)
            if child in cm and cm[child][0] <= index < cm[child][0] + cm[child][1]:
                key = child
                break
        else:
            raise KeyError(None)
    actual = index - cm[key][0]
    seq = []
    for piece in reversed(tm[key][2]):
        available = sorted(x for x in piece if x not in seq)
        digit = actual % len(available)
        seq.append(available[digit])
        actual = (actual - digit) // len(available)
    seq.reverse()
    return seq[0] if len(seq) == 1 else tuple(seq)


def distinct_tuples(dims):
    """Nested ascending loops over the positions, repeated ids skipped."""
    lists = [sorted(dims[k]) for k in range(len(dims))]
    return [t for t in itertools.product(*lists) if len(set(t)) == len(t)]
