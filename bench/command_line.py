"""What the bench scripts share in reading their command lines: the type
of a count, and the choice that --only makes. A count below 1 or an --only
that picks nothing (an empty or blank one included) ends with argparse's
usage error (exit status 2) before anything is timed, rather than with a
traceback, a run that times nothing or one that times everything."""
import argparse
import operator


def positive(text):
    """argparse's type for a count of rows, rounds, repeats or anything else
    a bench makes or runs: an integer of 1 or more."""
    number = int(text)
    if number < 1:
        raise argparse.ArgumentTypeError(f"expected a count of 1 or more, got {text!r}")
    return number


def chosen(p, only, names, what="job", picks=operator.contains):
    """The names, in their order, that the --only texts pick (all of them
    without --only): a name is picked by a text when picks(name, text), by
    default when the name holds the text. A text that picks none ends with
    argparse's usage error, naming what there is to pick (quoted: some names
    hold commas), and so does an empty or blank text: every name holds the
    empty one and most names a blank, but such an --only is a slip (an unset
    variable, say, or one holding only a blank), not a choice of all."""
    for text in only:
        if not text.strip() or not any(picks(name, text) for name in names):
            p.error(f"--only {text!r} names no {what}; the {what}s are: " + ", ".join(map(repr, names)))
    return [name for name in names if not only or any(picks(name, text) for text in only)]
