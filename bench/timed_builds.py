"""The builds a bench times beside the running one: the command and
environment each build's workers run with, where each imports the package
from, and the runs refused because a build would be timed under another
build's name.

"this" is the package the running interpreter imports. Each --build
LABEL=INTERPRETER|FOLDER names another one by
  - an interpreter, an executable file such as <venv>/bin/python: its workers
    run under it, with PYTHONPATH as the environment has it less every entry
    that holds this build's package; or
  - a folder holding a quarn_libs package, such as a build tree's `python`
    folder or a venv's site-packages: its workers run under this interpreter
    with the folder first on PYTHONPATH, and must import the package from it.
A worker is the bench's own script run with worker arguments. Before anything
is timed, each build is asked, by the script run with `--where` in a process
started exactly as its workers are, where it imports quarn_libs and
quarn_libs.utils.prep_kernels from (the script answers with `where()`); the
answers are printed label by label. resolve() raises BuildError when a build
imports the same package files as this one or as another --build, or cannot
import them, or when what a --build names cannot be started or answers as no
Python running the script would; the scripts end with their usage error then.
"""
import json
import os
import subprocess
import sys


def where():
    """Where this process imported the package from."""
    import quarn_libs
    from quarn_libs.utils import prep_kernels
    print(json.dumps({"python": sys.executable, "version": sys.version.split()[0],
                      "quarn_libs": os.path.dirname(quarn_libs.__file__), "prep_kernels": prep_kernels.__file__}))


class BuildError(Exception):
    """A build that cannot be timed, or not under its label."""


NAMED_AS = "a --build names a Python interpreter or a folder holding the package"


class Build:
    """A build to time: the command and environment its workers run with,
    and where they import the package from (`found`, once asked)."""

    def __init__(self, label, given, command, env):
        self.label, self.given, self.command, self.env = label, given, command, env
        self.found = None

    def start(self, *worker_args):
        try:
            return subprocess.Popen(self.command + list(worker_args), env=self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        except OSError as e:  # an executable file that is no program, say
            raise BuildError(f"build {self.label} ({self.given}) cannot be started: {e.strerror or e}; "
                             + NAMED_AS) from None

    def answer(self, worker):
        """What the worker printed: one JSON object, as every worker of a
        bench prints its answer."""
        out, err = worker.communicate()
        if worker.returncode != 0:
            raise BuildError(f"the worker of build {self.label} ({self.given}) failed:\n{err.strip()}")
        try:
            answer = json.loads(out)
        except ValueError:
            answer = None
        if not isinstance(answer, dict):  # a program that runs, but not the bench's script
            shown = repr(out.strip().splitlines()[0][:80]) if out.strip() else "nothing"
            raise BuildError(f"build {self.label} ({self.given}) printed {shown} where the bench's worker "
                             "prints its answer; " + NAMED_AS)
        return answer

    def run(self, *worker_args):
        return self.answer(self.start(*worker_args))

    def files(self):
        return os.path.realpath(self.found["quarn_libs"]), os.path.realpath(self.found["prep_kernels"])


def this_package():
    """The folder of the package the running interpreter imports."""
    import quarn_libs
    return os.path.realpath(os.path.dirname(quarn_libs.__file__))


def holds(entry, package):
    return os.path.realpath(os.path.join(entry or os.curdir, "quarn_libs")) == package


def this_build(script):
    return Build("this", "the running interpreter", [sys.executable, script], dict(os.environ))


def other_build(label, given, package, script):
    """The workers of a --build: under the interpreter given, or under this
    one with the folder given first on PYTHONPATH; in either case without
    the entries of PYTHONPATH that hold this build's package."""
    inherited = os.environ.get("PYTHONPATH")
    inherited = [e for e in inherited.split(os.pathsep) if not holds(e, package)] if inherited else []
    if os.path.isdir(given):
        if not os.path.isdir(os.path.join(given, "quarn_libs")):
            raise BuildError(f"--build {label}={given}: the folder holds no quarn_libs package")
        interpreter, entries = sys.executable, [os.path.abspath(given)] + inherited
    elif os.path.isfile(given) and os.access(given, os.X_OK):
        interpreter, entries = os.path.abspath(given), inherited  # not resolved: a venv's python is a link
    elif os.path.exists(given):
        raise BuildError(f"--build {label}={given}: neither an executable file (an interpreter) nor a folder")
    else:
        raise BuildError(f"--build {label}={given}: no such file or folder")
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    if entries:
        env["PYTHONPATH"] = os.pathsep.join(entries)
    return Build(label, given, [interpreter, script], env)


def same_files(a, b):
    (pa, ea), (pb, eb) = a.files(), b.files()
    return pa == pb or ea == eb or os.path.samefile(ea, eb)


def resolve(pairs, script):
    """The builds to time, the --build ones (label, interpreter or folder)
    first and this one last, their workers running `script`, each asked where
    it imports the package from; BuildError when two of them import the same
    package files, when a folder's build imports the package from elsewhere,
    or when one cannot import it."""
    package = this_package()
    builds = [other_build(label, given, package, script) for label, given in pairs] + [this_build(script)]
    asked = [(b, b.start("--where")) for b in builds]  # at once: each only imports the package
    for b, worker in asked:
        b.found = b.answer(worker)
    print("Where each build imports the package from (asked as its timed workers are run):")
    for b in builds:
        path = b.env.get("PYTHONPATH")
        print(f"  {b.label}: {b.command[0]} (Python {b.found['version']}), "
              + (f"PYTHONPATH={path}" if path else "PYTHONPATH unset"))
        print(f"    quarn_libs    {b.found['quarn_libs']}")
        print(f"    prep_kernels  {b.found['prep_kernels']}")
    print(flush=True)
    this = builds[-1]
    if this.files()[0] != package:
        raise BuildError(f"this build's workers import {this.found['quarn_libs']}, this process {package}")
    for b in builds[:-1]:
        if os.path.isdir(b.given) and b.files()[0] != os.path.realpath(os.path.join(b.given, "quarn_libs")):
            raise BuildError(f"--build {b.label}={b.given}: its workers import the package from "
                             f"{b.found['quarn_libs']}, not from the folder given")
    for i, a in enumerate(builds):
        for b in builds[i + 1:]:
            if same_files(a, b):
                if b is this:
                    raise BuildError(f"--build {a.label}={a.given} imports the same package files as this build "
                                     f"({a.found['quarn_libs']}): it would time this build under another name")
                raise BuildError(f"--build {a.label}={a.given} and --build {b.label}={b.given} import the same "
                                 f"package files ({a.found['quarn_libs']})")
    return builds


def parse_builds(p, texts_given):
    """The (label, interpreter or folder) pairs of the --build texts; an
    argparse error for a text without both, or a label taken."""
    pairs = []
    for text in texts_given:
        label, sep, given = text.partition("=")
        if not sep or not label or not given:
            p.error(f"--build {text}: expected LABEL=INTERPRETER or LABEL=FOLDER")
        if label == "this" or label in (l for l, _ in pairs):
            p.error(f"--build {text}: the label {label!r} is " + ("taken by the running build" if label == "this"
                                                                     else "given twice"))
        pairs.append((label, given))
    return pairs


def add_build_option(p):
    p.add_argument("--build", action="append", default=[], metavar="LABEL=INTERPRETER|FOLDER",
                   help="another build: an interpreter that imports it, or a folder to put on PYTHONPATH "
                        "(a build tree's python folder, a site-packages folder)")
