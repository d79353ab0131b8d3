"""custom_unique's steps as written with NumPy, and arrays whose class sorts
them its own way (custom_unique asks such an array's own sort)."""
import warnings

import numpy as np


def ref_custom_unique(aux):
    aux.sort(kind="stable")
    mask = np.empty(aux.shape, dtype=bool)
    mask[:1] = True
    mask[1:] = aux[1:] != aux[:-1]
    idx = np.concatenate(np.nonzero(mask) + ([mask.size],))
    return np.diff(idx)


class ReversedSort(np.ndarray):
    """An array whose sort is its own: descending."""

    def sort(self, axis=-1, kind=None, order=None):
        np.ndarray.sort(self, axis=axis, kind=kind, order=order)
        self[...] = self[::-1].copy()


def texts(values, mask=None):
    a = np.empty(len(values), dtype=object)
    a[:] = values
    return a if mask is None else np.ma.masked_array(a, mask=mask)


def told_with_warnings(call, column):
    """What `call(column)` answers (or raises), and the warnings it gives."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            told = ("ok", call(column).tolist())
        except Exception as e:  # noqa: BLE001 - the error is the outcome
            told = ("raised", type(e), str(e))
    return told, [(w.category, str(w.message)) for w in caught]
