import pytest


@pytest.fixture(scope="session")
def ffm():
    from quarn_libs.brisel.transforms import feature_forge_more

    return feature_forge_more
