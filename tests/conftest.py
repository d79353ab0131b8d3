import random

import numpy as np
import pytest


@pytest.fixture
def seeded():
    """Seeds the interpreter's and NumPy's process-wide generators."""
    random.seed(1234)
    np.random.seed(1234)
