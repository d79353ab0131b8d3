"""Step-by-step Python renderings of the prep_kernels kernels, built from NumPy
and pandas calls only. Tests compare the native kernels with them on the same
inputs: any difference in values, types, order or counts is a fault of ours.

Where the kernels deliberately differ from the plain reading (null markers in
any container match every null entry and the other markers keep their type;
a discovered marker is not appended to a container without `append`), these
renderings follow the kernels' behaviour.
"""
import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import prep_kernels as pk


def flatten(X):
    if isinstance(X[0], np.ndarray) and X[0].shape[0] == 1:
        flat = np.concatenate(X).ravel()
        if flat.ndim > 1 and flat.shape[1] == 1:
            flat = flat.reshape(-1)
        return flat
    return X


def isnull_scalar(v):
    return pd._libs.missing.checknull(v)


def isin(X, refs):
    l_X = flatten(X)
    refs = list(refs)
    nulls = [r for r in refs if isnull_scalar(r)]
    members = set(r for r in refs if not isnull_scalar(r))
    if nulls and not members:
        return np.asarray(pd.isnull(l_X), dtype=bool)
    nulls_of = np.asarray(pd.isnull(l_X), dtype=bool) if nulls else None
    member = np.vectorize(lambda x: x in members, otypes=[bool])(l_X)
    return member if nulls_of is None else nulls_of | member


def missing_indicator(X, markers, stop=False, isin_of=None):
    isin_of = isin if isin_of is None else isin_of
    masks, found = [], []
    for m in markers:
        mask = isin_of(X, [m])
        if np.any(mask):
            found.append(m)
            masks.append(mask)
            if stop:
                break
    if masks:
        cum = masks[0]
        for mask in masks[1:]:
            cum = cum | mask
        return cum, masks, found
    # No marker occurs: there is no mask to list.
    cum = np.zeros((X.shape[0],), dtype=bool)
    return cum, [], []


def float2str(X, fast=True):
    if fast:
        return X.astype(str)
    for i in range(X.shape[0]):
        x = X[i]
        if isinstance(x, str):
            continue
        if pd.isnull(x):
            X[i] = "?"
        elif isinstance(x, float):
            X[i] = str(int(x)) if x.is_integer() else str(x)
        else:
            X[i] = str(x)
    return X


def indicator_mask(reference_set, l):
    return np.vectorize(lambda v: v in reference_set, otypes=[bool])(l)


def putmask(X, mask, filling_value):
    Y = X.astype(object)
    np.putmask(Y, mask, filling_value)
    return Y


def replace_values(X, filling_value, refs, invert=False):
    if not refs:
        return X
    per_column = isinstance(refs[0], list)
    columns = 1 if X.ndim == 1 else X.shape[1]
    Y = None if X.ndim == 1 else np.empty((X.shape[0], columns), dtype=object)
    for j in range(columns):
        column = X if X.ndim == 1 else X[:, j]
        mask = isin(column, refs[j] if per_column else refs)
        if invert:
            mask = ~mask
        replaced = putmask(column, mask, filling_value) if np.any(mask) else column
        if X.ndim == 1:
            return replaced
        Y[:, j] = replaced
    return Y


def unique(y, exclusion_list=None, return_index=False, return_inverse=False, return_counts=False):
    """(result, warning text or None)"""
    col = y
    if exclusion_list:
        col = y[~isin(y, exclusion_list)]
    try:
        return np.unique(col, return_index, return_inverse, return_counts), None
    except Exception as e:
        text = str(e)
        if "not supported between instances of" in text and "'str'" in text:
            col = float2str(col)
            return np.unique(col, return_index, return_inverse, return_counts), text + ", Converting to string column"
        raise Exception("Exception raised!\n") from None


def isint(v):
    try:
        int(v)
        return True
    except ValueError:
        return False


def isintstr(X, refs=None):
    refs = [] if refs is None else refs
    answer = True
    for x in X:
        if x not in refs and isint(x):
            answer = False
    return answer


def isfloat(v):
    try:
        float(v)
        return True
    except (ValueError, TypeError):
        return False


def floatstr2float(X, refs=None):
    refs = [] if refs is None else refs
    Y = X.copy()
    for i in range(X.shape[0]):
        x = X[i]
        if x in refs:
            Y[i] = np.nan
        elif not isfloat(x):
            try:
                Y[i] = float(x)
            except Exception as e:  # noqa: BLE001 - as the kernel: any failure gives NaN and two lines
                Y[i] = np.nan
                print(e)
                print("Setting value " + str(x) + " to NaN")
    return Y.astype(float)


def compress_string(s, compress_type="string"):
    import hashlib

    if compress_type == "string":
        return "".join(s.split())
    return int(hashlib.md5(s.encode()).hexdigest(), 16)


def compress_str_column(X, misslist, compress_type="string"):
    Xcol = np.asarray(X) if isinstance(X, list) else X
    if Xcol.dtype.kind not in "OSUV":
        return Xcol
    texts = Xcol.astype(str)
    if compress_type == "string":
        for i in range(texts.shape[0]):
            if not (pd.isnull(Xcol[i]) or texts[i] in misslist or texts[i].isalnum()):
                Xcol[i] = compress_string(texts[i], compress_type)
        return Xcol
    return np.array([np.nan if pd.isnull(Xcol[i]) or texts[i] in misslist else compress_string(texts[i], compress_type)
                     for i in range(texts.shape[0])])


def constant_columns(X, refs=None, reverse=False):
    refs = [] if refs is None else refs
    found = []
    for j in range(X.shape[1]):
        (values, _), _ = unique(X[:, j], refs, return_counts=True)
        if (values.shape[0] == 1) != reverse:
            found.append(j)
    return found


KINDS = ["missing", "char_str", "date_str", "date_datetime", "int_str", "float_str", "float_num",
         "float_int_num", "int_num", "boolean", "Unknown"]


def whatis(X, refs=None, stop=False, use1=True, date_test=None):
    import datetime
    import numbers

    X = flatten(X)
    if refs is None:
        refs = []
    if X.dtype == "float32" or X.dtype == "float16":
        X = X.astype(float)
    if refs:
        cum, _, found = missing_indicator(X, refs, stop)
        X_non = X[~cum]
        (XX, counts), _ = unique(X_non, return_counts=True)
    else:
        cum = np.zeros((X.shape[0],), dtype=bool)
        found = []
        X_non = X
        (XX, counts), _ = unique(X, [np.nan], return_counts=True)
    scan = decided = "Unknown"
    if X_non.shape[0] == 0:
        scan = decided = "missing"
    uflag = XX.shape[0] == X_non.shape[0]
    cflag = XX.shape[0] == 1 or scan == "missing"
    cnt = {k: 0 for k in KINDS}
    cnt["missing"] = X.shape[0] - X_non.shape[0]
    vals = {k: [] for k in KINDS}
    vals["missing"] = found
    wcnt = dict(cnt)
    start, weird = [], []
    counting = "missing"
    f_nonmiss = f_int = f_float = f_str = False
    start_flag = False
    for i in range(XX.shape[0]):
        elt = XX[i]
        if isinstance(elt, str):
            if f_nonmiss and (elt == "" or (len(elt) == 1 and not elt.isalnum())):
                if hasattr(refs, "append"):
                    refs.append(elt)
                weird.append(elt)
                break
            scan = counting = "char_str"
            if isint(elt) and "." not in elt:
                scan = counting = "int_str"
                if not f_int and not f_float and f_str:
                    start = XX[0:i].tolist()
                f_int = f_nonmiss = True
            if isfloat(elt) and "." in elt:
                scan = counting = "float_str"
                if not f_int and not f_float and f_str:
                    start = XX[0:i].tolist()
                f_float = f_nonmiss = True
            if scan == "char_str":
                if (f_int or f_float) and elt not in start:
                    start.append(elt)
                f_str = True
        else:
            if isinstance(elt, float):
                if elt.is_integer():
                    counting = "float_int_num"
                    if scan != "float_num":
                        scan = "float_int_num"
                else:
                    scan = counting = "float_num"
                f_nonmiss = True
            if type(elt) is int or isinstance(elt, (np.integer, numbers.Integral)):
                scan = counting = "int_num"
                f_nonmiss = True
            if "bool" in str(type(elt)) or isinstance(elt, np.bool_):
                scan = counting = "boolean"
                f_nonmiss = True
            t = str(type(elt)).lower()
            if "date" in t or "time" in t or isinstance(elt, (datetime.date, pd.Timestamp)):
                scan = counting = "date_datetime"
                f_nonmiss = True
        cnt[counting] += 1
        vals[counting].append(elt)
        wcnt[counting] += counts[i]
    if f_int and f_float:
        scan = "float_str"
    present = [k for k in KINDS if cnt[k] > 0 and k != "missing"]
    if not present:
        decided = "missing" if cnt["missing"] > 0 else "Unknown"
    elif len(present) == 1:
        decided = present[0]
    else:
        if "char_str" in present:
            decided = "char_str"
            if cnt["char_str"] == 1 or weird:
                if "float_str" in present:
                    decided = "float_str"
                    start_flag = True
                elif "int_str" in present:
                    decided = "int_str"
                    start_flag = True
        elif "float_str" in present:
            decided = "float_str"
        if "float_num" in present:
            decided = "float_num"
    if use1:
        kind = decided
        missing = found + start + weird if start_flag else found + weird
    else:
        kind = scan
        missing = found + start + weird
    limit = min(XX.shape[0], 50)
    t = date_test(XX[list(range(limit))]) if date_test else False
    dflag = bool(t) and scan in ("char_str", "date_datetime")
    stats = {
        "dtype_str": kind, "missing_values": missing, "unique_values": XX, "unique_values_counts": counts,
        "missing_mask": cum, "dtypes_cnt": cnt, "dtypes_weighted_cnt_dict": wcnt,
        "weird_new_missing_values_list": weird, "unique_values_column_flag": uflag,
        "constant_column_flag": cflag, "datetime_column_flag": dflag,
        "monotonic_column_flag": False, "contiguous_column_flag": False,
    }
    return missing, kind, stats


def categories(X, cat_indices, refs):
    found_lists = []
    columns = 1 if X.ndim == 1 else X.shape[1]
    for j in range(columns):
        if j in cat_indices:
            missing, kind, stats = whatis(X if columns == 1 else X[:, j], refs)
            values = stats["unique_values"]
            if kind == "char_str":
                for i, v in enumerate(values):
                    if not (pd.isnull(v) or v in missing or v.isalnum()):
                        values[i] = compress_string(v)
            found_lists.append(values.tolist())
    return found_lists


def get_classes(y, exclude_missing_class_flag, refs):
    from collections import Counter

    found, _, _ = whatis(y, refs)
    labels = [y[i] for i in range(y.shape[0])
              if not (found and exclude_missing_class_flag and y[i] in found)]
    return [(label, float(count)) for label, count in Counter(labels).items()]


def dataset_missing_columns(X, refs):
    return [j for j in range(X.shape[1]) if whatis(X[:, j], refs)[0]]


def is_column_string(column, refs):
    return whatis(column, refs)[1] == "char_str"


def same(a, b, path="result"):
    """Strict equality: types, dtypes, shapes, NaN positions, key orders."""
    assert type(a) is type(b), f"{path}: {type(a)} != {type(b)}"
    if isinstance(a, np.ndarray):
        assert a.dtype == b.dtype and a.shape == b.shape, f"{path}: {a.dtype}{a.shape} != {b.dtype}{b.shape}"
        for i, (x, y) in enumerate(zip(a.ravel().tolist() if a.dtype != object else list(a.ravel()),
                                       b.ravel().tolist() if b.dtype != object else list(b.ravel()))):
            same(x, y, f"{path}[{i}]")
    elif isinstance(a, (list, tuple)):
        assert len(a) == len(b), f"{path}: length {len(a)} != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{path}[{i}]")
    elif isinstance(a, dict):
        assert list(a) == list(b), f"{path}: keys {list(a)} != {list(b)}"
        for k in a:
            same(a[k], b[k], f"{path}[{k!r}]")
    elif isinstance(a, (float, np.floating)) and np.isnan(a):
        assert np.isnan(b), f"{path}: {a!r} != {b!r}"
    else:
        assert a == b, f"{path}: {a!r} != {b!r}"


def agrees_with_literal(y, exclusion, flags, compare=same):
    """get_unique_values gives what the literal rendering gives (as `compare`
    holds them alike), or raises the same type."""
    try:
        expected, _ = unique(y, exclusion, *flags)
    except Exception as e:
        with pytest.raises(type(e)):
            pk.get_unique_values(y, exclusion, *flags)
        return
    compare(pk.get_unique_values(y, exclusion, *flags), expected)
