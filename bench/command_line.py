"""What the bench scripts share in reading their command lines: the type
of a count. A count below 1 ends with argparse's usage error (exit status 2)
before anything is timed, rather than with a traceback or a run that times
nothing."""
import argparse


def positive(text):
    """argparse's type for a count of rows, rounds, repeats or anything else
    a bench makes or runs: an integer of 1 or more."""
    number = int(text)
    if number < 1:
        raise argparse.ArgumentTypeError(f"expected a count of 1 or more, got {text!r}")
    return number
