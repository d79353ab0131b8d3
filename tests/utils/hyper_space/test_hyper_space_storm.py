"""Categories taken from an object column while finalizers replace every
entry of it."""
from hostile_inputs import STORM_COLUMNS, make_storm_test
from quarn_libs.utils.hyper_space import (CategoricalParameter, get_param_dist_from_objects,
                                          get_param_ranges_from_objects)


# The categories that cannot be ordered are reported on stdout, which the
# storm test drops: a redirection here would run the library's code in the
# call the storm aims at.
def categories(X):
    p = CategoricalParameter("c", X[:, 0], X[1, 0])
    for v in X[:, 1]:
        p.surround(v)
    # A NaN's twin is another NaN, which no list finds: the categories are
    # encoded as the parameter holds them.
    return p.list, p.outliers, [p.encode(v) for v in p.list + p.outliers]


def converted(X):
    params = {"c": CategoricalParameter("c", X[:, 0], X[0, 0]), "d": CategoricalParameter("d", X[:, 1])}
    return get_param_ranges_from_objects(params), get_param_dist_from_objects(params, 3)


CALLS = {"CategoricalParameter": categories, "conversion": converted}

test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, STORM_COLUMNS)
