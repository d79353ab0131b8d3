"""The optional libraries as the tests see them: XGBoost comes with the extra
xgboost-wrapper, and without it the tests that need it skip, so that a suite
installed with the extra test alone still runs whole."""
import importlib.util

import pytest

HAVE_XGBOOST = importlib.util.find_spec("xgboost") is not None
needs_xgboost = pytest.mark.skipif(not HAVE_XGBOOST, reason="needs XGBoost (the extra xgboost-wrapper)")
