"""Elements and markers whose own code resizes the array a kernel is reading
(`resize(..., refcheck=False)`, which frees the old buffer at once): an
entry's comparison, hash, text or number, a marker's hash or comparison; and
a frame whose own method empties the list of names being walked. A kernel
that reads the entries where they stand refuses the resized array with
ValueError; one that reads a private copy, or reads the array only after the
code ran, answers for that copy or for the array as it then stands. None
reads the freed buffer, nor hands a view of it on to NumPy. Each case states
report's line for the call (hostile_inputs.RESIZING) and runs in a child
interpreter (hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import REFUSED, resizing_outcome, run_resizing
from signal_child import TICKING_HANDLER

HEAD = """
import decimal
import quarn_libs.utils.prep_kernels as pk
FC = pk.FCplus
N = 200_000
texts = [str(i) for i in range(N)]
"""

# An entry or marker of getClasses' column that runs code only once
# numpy_whatis, which getClasses asks first through the module, has answered:
# its `times`-th comparison with an object equal to `like` shrinks y to 3
# entries. It equals only itself and sorts after every text, so the column's
# kind takes it for no marker and the markers found stay the plain "?": the
# plain labels around it are then tested and counted where they lie, and only
# the calls that may run its code make the loop read the rows again.
ARMED = """
labels = ["t%d" % i for i in range(N)]
armed = []


class Armed:
    def __init__(self, like, times=1):
        self.like, self.times, self.armed = like, times, False
        armed.append(self)

    def __eq__(self, other):
        if self.armed and other == self.like:
            self.times -= 1
            if self.times == 0:
                y.resize(3, refcheck=False)
        return other is self

    def __hash__(self):
        return hash(self.like)

    def __lt__(self, other):
        return False

    def __gt__(self, other):
        return True

    __le__, __ge__ = __lt__, __gt__


whatis = pk.numpy_whatis


def arming_whatis(*args):
    answer = whatis(*args)
    for a in armed:
        a.armed = True
    return answer


pk.numpy_whatis = arming_whatis
"""

CASES = {
    # An n-by-1 column is searched through a view of it: the entry's
    # comparison frees the buffer under that view.
    "missing indicator, n-by-1 objects, entry's __eq__": ("""
X = np.empty((N, 1), dtype=object)
X[:, 0] = texts
X[0, 0] = Resizing(X, ["__eq__"], like="zz")
report(lambda: pk.numpy_compute_missing_indicator(X, ["zz", "yy"]))
""", REFUSED),
    # The markers are taken in before the column is read: the search reads
    # the 3 zeros left, none of them a marker.
    "missing indicator, n-by-1 float16, marker's __hash__": ("""
X = np.zeros((5 * N, 1), dtype=np.float16)
report(lambda: pk.numpy_compute_missing_indicator(X, [Resizing(X, ["__hash__"]), 1.0]),
       show=lambda r: (r[0].tolist(), r[1], r[2]))
""", "answered ([False, False, False], [], [])"),
    # The kernel reads a private copy of the entries: the mask is of the
    # column as the call met it, no entry in the set.
    "indicator_mask, entry's __hash__": ("""
X = objects(texts)
X[0] = Resizing(X, ["__hash__"])
report(lambda: pk.indicator_mask({"a"}, X), show=lambda m: (m.shape, int(m.sum())))
""", "answered ((200000,), 0)"),
    # The last entry of the first column resizes the matrix once its search
    # is over; the column's view must not be read afterwards.
    "numpy_replace_values, matrix, last entry's __eq__": ("""
X = np.empty((N, 2), dtype=object)
X[:, 0] = texts
X[:, 1] = texts
X[N - 1, 0] = Resizing(X, ["__eq__"], like="a")
report(lambda: pk.numpy_replace_values(X, "F", ["a"]))
""", REFUSED),
    # Reading the exclusion list runs its own code, before the column is
    # read: the values are those of the 3 entries left, 1.0 excluded.
    "get_unique_values, floats, exclusion list's iteration": ("""
X = np.arange(N, dtype=np.float64)


def exclusions():
    X.resize(3, refcheck=False)
    yield 1.0


report(lambda: pk.get_unique_values(X, exclusions()), show=lambda u: u.tolist())
""", "answered [0.0, 2.0]"),
    # Likewise the marker's hash: the 3 texts left.
    "get_unique_values, objects, marker's __hash__": ("""
X = objects(texts)
report(lambda: pk.get_unique_values(X, [Resizing(X, ["__hash__"])]), show=lambda u: u.tolist())
""", "answered ['0', '1', '2']"),
    "get_unique_values, objects, last entry's __eq__": ("""
X = objects(texts)
X[N - 1] = Resizing(X, ["__eq__"], like="?")
report(lambda: pk.get_unique_values(X, ["?"]))
""", REFUSED),
    "numpy_floatstr2float, objects, entry's __eq__": ("""
X = objects(texts)
X[0] = Resizing(X, ["__eq__"])
report(lambda: pk.numpy_floatstr2float(X, ["?"]))
""", REFUSED),
    # The numbers are read from a private copy: the column as the call met
    # it, no number equal to the marker.
    "numpy_floatstr2float, floats, marker's __eq__": ("""
X = np.arange(N, dtype=np.float64)
report(lambda: pk.numpy_floatstr2float(X, [Resizing(X, ["__eq__"])]),
       show=lambda r: (r.dtype.name, r.shape, bool((r == np.arange(N)).all())))
""", "answered ('float64', (200000,), True)"),
    "numpy_column_float2str, entry's __str__": ("""
X = objects([1.5] * N)
X[0] = Resizing(X, ["__str__"])
report(lambda: pk.numpy_column_float2str(X, False))
""", REFUSED),
    "numpy_isintstr, entry's __eq__": ("""
X = objects(texts)
X[0] = Resizing(X, ["__eq__"])
report(lambda: pk.numpy_isintstr(X, ["?"]))
""", REFUSED),
    "compress_str_column, marker's __eq__": ("""
X = objects(texts)
report(lambda: pk.compress_str_column(X, [Resizing(X, ["__eq__"])], "hash"))
""", REFUSED),
    "getClasses, entry's __eq__": ("""
y = objects(["?"] + texts)
y[1] = Resizing(y, ["__eq__"])
report(lambda: FC.getClasses(y, True, ["?"]))
""", REFUSED),
    # No marker in the column, so no entry is tested against one: the entry
    # hashes as "0", and the count's dict compares it with that label.
    "getClasses, no marker, entry's __eq__ in the count": ("""
y = objects(texts)
y[1] = Resizing(y, ["__eq__"], like="0")
report(lambda: FC.getClasses(y))
""", REFUSED),
    # A marker that is no plain object may run code at every row's test: here
    # at its second meeting with "t0", a label counted before, whose row is
    # otherwise counted where it lies.
    "getClasses, marker's __eq__ at a label seen before": (ARMED + """
m = Armed("t0", times=2)
y = objects([m] + labels + labels)
report(lambda: FC.getClasses(y, True, [m]))
""", REFUSED),
    # An entry that is no plain object, in two rows: its second marker test
    # shrinks the column, and the labels after it were all seen before.
    "getClasses, entry's __eq__ in its second row": (ARMED + """
a = Armed("?", times=2)
y = objects(["?", a] + labels + [a] + labels)
report(lambda: FC.getClasses(y, True, ["?"]))
""", REFUSED),
    # The marker test of a text runs nothing, but counting a new one may: the
    # count's dict compares "t5" with the entry that hashes alike.
    "getClasses, a text's count compares it with an entry": (ARMED + """
a = Armed("t5")
y = objects(["?", a] + labels + labels)
report(lambda: FC.getClasses(y, True, ["?"]))
""", REFUSED),
    "is_column_categorical, entry's __eq__": ("""
y = objects(["?"] + [i % 7 for i in range(N)])
y[1] = Resizing(y, ["__eq__"])
report(lambda: FC.is_column_categorical(y, ["?"]))
""", REFUSED),
    "is_column_categorical, n-by-1, entry's __eq__": ("""
y = np.empty((N + 1, 1), dtype=object)
y[:, 0] = ["?"] + [i % 7 for i in range(N)]
y[1, 0] = Resizing(y, ["__eq__"])
report(lambda: FC.is_column_categorical(y, ["?"]))
""", REFUSED),
    # pandas' null test compares a Decimal with itself: this one is a null.
    "is_column_categorical_mult_cats, entry's null test": ("""
y = objects([i % 7 for i in range(N)])


class Shrinking(decimal.Decimal):
    def __ne__(self, other):
        y.resize(3, refcheck=False)
        return True


y[0] = Shrinking(1)
FC.is_column_categorical = lambda *args, **kwargs: True
report(lambda: FC.is_column_categorical_mult_cats(y, None))
""", REFUSED),
    # A frame whose withColumn empties its own list of column names, which
    # the walk over the names must not be reading: it walks its own copy and
    # adds every column it was given.
    "DatasetS.AddNewColumns, frame's withColumn": ("""
class Frame:
    def __init__(self):
        self.columns = ["c%d" % i for i in range(N)]
        self.added = []

    def __getitem__(self, name):
        return 1.0

    def withColumn(self, name, values):
        self.added.append(name)
        self.columns.clear()
        return self


frame = Frame()
d = pk.DatasetS(frame)
report(lambda: d.AddNewColumns(lambda values: values), show=lambda r: (r, len(frame.added), frame.added[-1]))
""", "answered (None, 200000, 'logc199999')"),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_array_is_never_read_after_it_is_freed(case):
    statements, outcome = CASES[case]
    assert resizing_outcome(HEAD + statements) == outcome


# A signal handler that resizes an n-by-1 column of a type the loops do not
# read natively, between two markers of the search: the next marker's search
# takes the column from X as X then stands, finds it shorter and refuses it.
# The first tick comes 5 ms into a search that takes far longer (59 markers,
# each through the interpreter over 100,000 rows), so the handler always runs
# within the search, before its last marker.
# A dtype whose markers are searched one by one through the interpreter
# (a float column is searched in a private copy, and answers for the column
# as the call met it).
TICKING_SEARCH = TICKING_HANDLER + """
import quarn_libs.utils.prep_kernels as pk
X = np.zeros((100_000, 1), dtype=np.complex64)


def CHANGE():
    X.resize(X.size // 2 + 3, refcheck=False)


report(lambda: ticking(lambda: pk.numpy_compute_missing_indicator(X, [float(v) for v in range(1, 60)])))
print("handler runs", runs)
"""


def test_a_handler_that_resizes_an_n_by_1_column_between_markers():
    code, out, err = run_resizing(TICKING_SEARCH)
    assert code == 0, (code, out[-2000:], err[-3000:])
    lines = out.splitlines()
    assert lines[0] == REFUSED, out
    assert int(lines[1].split()[-1]) >= 1, out


# An entry's comparison shrinks the column to 3 entries: each marker's search
# refuses the column, and so does the search of all markers, rather than
# answering for the entries left.
SHRUNK_BY_AN_ENTRY = HEAD + """
for mask in (lambda X: pk.numpy_isin(X, ["?"]), lambda X: pk.numpy_compute_missing_indicator(X, ["?", "-"])[0]):
    X = objects(texts[:1000])
    X[0] = Resizing(X, ["__eq__"], like="?")
    try:
        print("answered a mask of", len(mask(X)), "entries")
    except Exception as e:
        print("raised", type(e).__name__, e)
"""


def test_a_column_shrunk_by_an_entrys_comparison_is_refused():
    code, out, err = run_resizing(SHRUNK_BY_AN_ENTRY)
    assert code == 0, (code, out[-2000:], err[-3000:])
    assert out.splitlines() == [REFUSED] * 2
