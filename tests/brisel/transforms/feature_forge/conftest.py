import pytest

from ff_graph_double import TransformGraphDouble


@pytest.fixture
def tgraph():
    """A transformation-graph double without cap and without worker processes."""
    return TransformGraphDouble()


@pytest.fixture
def make_tgraph():
    """Builds graph doubles with a cap, the pool switch or a pre-filled cache."""
    return TransformGraphDouble
