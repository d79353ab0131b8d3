"""Keys that a fixed, unseeded hash sends to one slot of an open-addressing
table, one generator per hash the tables once used. Shared by the hash-table
tests and bench/bench_hash_tables.py."""
import numpy as np

M64 = 2**64 - 1
GOLDEN = 0x9E3779B97F4A7C15
SPLITMIX = (0xBF58476D1CE4E5B9, 0x94D049BB133111EB)


def multiply_colliding(n):
    """Keys whose products with the golden-ratio multiplier are 1, 2, 3, ...:
    one home slot for a table that reads the product's top bits."""
    ginv = pow(GOLDEN, -1, 2**64)
    return [(ginv * j) & M64 for j in range(1, n + 1)]


def _unshift(x, s):
    """The inverse of x ^= x >> s on 64 bits."""
    y = x
    for _ in range(64 // s + 1):
        y = x ^ (y >> s)
    return y & M64


def splitmix(x):
    x &= M64
    x ^= x >> 30
    x = (x * SPLITMIX[0]) & M64
    x ^= x >> 27
    x = (x * SPLITMIX[1]) & M64
    return x ^ (x >> 31)


def splitmix_inverse(h):
    h = _unshift(h, 31)
    h = (h * pow(SPLITMIX[1], -1, 2**64)) & M64
    h = _unshift(h, 27)
    h = (h * pow(SPLITMIX[0], -1, 2**64)) & M64
    return _unshift(h, 30)


def splitmix_colliding(n):
    """Keys whose splitmix64 finalisers have 32 low zero bits: one home slot
    for a table that reads the low bits."""
    return [splitmix_inverse(j << 32) for j in range(1, n + 1)]


def _np_splitmix(x):
    x = x ^ (x >> np.uint64(30))
    x = x * np.uint64(SPLITMIX[0])
    x = x ^ (x >> np.uint64(27))
    x = x * np.uint64(SPLITMIX[1])
    return x ^ (x >> np.uint64(31))


def _np_fnv_mixed(points):
    h = np.full(points.shape[0], 1469598103934665603, dtype=np.uint64)
    for k in range(points.shape[1]):
        h = (h ^ points[:, k]) * np.uint64(1099511628211)
    h = h ^ (h >> np.uint64(33))
    h = h * np.uint64(0xFF51AFD7ED558CCD)
    return h ^ (h >> np.uint64(33))


def _np_chained_splitmix(points):
    h = np.full(points.shape[0], GOLDEN, dtype=np.uint64)
    for k in range(points.shape[1]):
        h = _np_splitmix(h ^ points[:, k])
    return h


def _texts_with_low_bits_zero(hash_of, n, bits, width, seed):
    """n distinct texts of `width` CJK code points whose hashes have `bits`
    low zero bits, found by trying random texts."""
    rng = np.random.default_rng(seed)
    found = {}
    mask = np.uint64((1 << bits) - 1)
    with np.errstate(over="ignore"):
        while len(found) < n:
            points = rng.integers(0x4E00, 0x9FFF, size=(1 << 20, width), dtype=np.uint64)
            for row in points[(hash_of(points) & mask) == 0]:
                found.setdefault("".join(map(chr, row.tolist())), None)
    return list(found)[:n]


def fnv_colliding_tokens(n, bits=12, seed=0):
    """Texts whose FNV-1a hashes over code points, mixed, share their low bits."""
    return _texts_with_low_bits_zero(_np_fnv_mixed, n, bits, 3, seed)


def chained_splitmix_colliding_texts(n, bits=12, seed=0):
    """Fixed-width texts whose chained splitmix64 hashes over code points
    share their low bits."""
    return _texts_with_low_bits_zero(_np_chained_splitmix, n, bits, 3, seed)


def python_hash_colliding_texts(n, bits=12, seed=0):
    """Texts whose hashes in this process share their low bits: what anyone
    who knows the interpreter's hash seed (PYTHONHASHSEED) can make."""
    rng = np.random.default_rng(seed)
    mask = (1 << bits) - 1
    found = {}
    while len(found) < n:
        for t in rng.integers(0, 2**62, size=1 << 16).tolist():
            s = format(t, "x")
            if hash(s) & mask == 0:
                found.setdefault(s, None)
    return list(found)[:n]
