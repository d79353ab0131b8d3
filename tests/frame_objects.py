"""A frame of the tests' own whose attribute lookup answers its data manager
with another frame's. Shared by the tests of the hold, which import it by
name."""
import pandas as pd


class Redirecting(pd.DataFrame):
    """A frame whose lookup answers its manager with another frame's."""

    other = None

    def __getattribute__(self, name):
        return Redirecting.other._mgr if name == "_mgr" else object.__getattribute__(self, name)

    _constructor = property(lambda self: pd.DataFrame)
