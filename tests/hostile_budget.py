"""How many examples each hostile case draws. A module of its own, which
imports nothing the suite tests, so that the run can read the budget before
it imports the harness: a budget that is no number is the run's usage error,
and an error of anything the harness imports stays the error it is."""
import os


class BudgetError(ValueError):
    """QL_HOSTILE_EXAMPLES holds no positive whole number."""


def examples_budget(environ=os.environ):
    """The number of drawn examples of each hostile case: 12, or what
    QL_HOSTILE_EXAMPLES sets for a run (a few hundred finds what a dozen
    draws miss; CI keeps the dozen)."""
    text = environ.get("QL_HOSTILE_EXAMPLES", "12")
    digits = text.strip()
    if not (digits.isascii() and digits.isdigit() and int(digits) > 0):
        raise BudgetError("QL_HOSTILE_EXAMPLES sets how many examples each hostile case draws: a positive whole"
                          " number, not %r" % text)
    return int(digits)
