"""An extension array of the tests' own, not pandas': objects kept in an
ndarray of its own, its minimum and maximum NumPy's of that ndarray. Shared
by the tests of the hold, which import it by name."""
import numpy as np
from pandas.api.extensions import ExtensionArray, ExtensionDtype


class ObjectsDtype(ExtensionDtype):
    name = "tests_objects"
    type = object
    kind = "O"
    na_value = None

    @classmethod
    def construct_array_type(cls):
        return ObjectsArray


class ObjectsArray(ExtensionArray):
    dtype = ObjectsDtype()

    def __init__(self, values):
        self.values = values

    @classmethod
    def _from_sequence(cls, scalars, dtype=None, copy=False):
        values = np.empty(len(scalars), dtype=object)
        values[:] = list(scalars)
        return cls(values)

    def __getitem__(self, item):
        got = self.values[item]
        return ObjectsArray(got) if isinstance(got, np.ndarray) else got

    def __len__(self):
        return len(self.values)

    def isna(self):
        return np.zeros(len(self.values), dtype=bool)

    def copy(self):
        return ObjectsArray(self.values.copy())

    def take(self, indices, allow_fill=False, fill_value=None):
        return ObjectsArray(self.values.take(indices))

    @classmethod
    def _concat_same_type(cls, to_concat):
        return cls(np.concatenate([a.values for a in to_concat]))

    @property
    def nbytes(self):
        return self.values.nbytes

    def _reduce(self, name, *, skipna=True, **kwargs):
        return getattr(np, name)(self.values)
