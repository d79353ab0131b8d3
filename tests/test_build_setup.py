"""What the set-up scripts and the build configuration promise, read from the
files themselves: a build that keeps its symbols installs them, the scripts
work in any checkout, whatever its path or the caller's CDPATH, and the
install keeps the log of its earlier runs."""
import pathlib
import re
import shutil
import subprocess
import sys
import tomllib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPTS = sorted(p for p in (ROOT / "scripts").iterdir() if p.is_file()) + [ROOT / ".ci" / "run"]


def test_the_strip_option_alone_decides_what_is_installed():
    # The link strips (-s) when QL_STRIP_MODULES is ON. The installer strips
    # every release build by default, which would strip a build with the
    # option OFF as well, so the project turns its stripping off.
    cmake = (ROOT / "CMakeLists.txt").read_text()
    assert re.search(r"if\(QL_STRIP_MODULES\)\s*target_link_options\(\$\{target\} PRIVATE -s\)", cmake)
    skbuild = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    assert skbuild.get("install", {}).get("strip") is False


def test_every_cd_of_the_scripts_ignores_cdpath():
    # With CDPATH set, cd looks in its folders first (a folder there holding
    # scripts/ would be taken for the checkout) and prints where it went,
    # into any $(...) that reads pwd after it.
    bare = [f"{path.relative_to(ROOT)}: {line.strip()}" for path in SCRIPTS
            for line in path.read_text().splitlines()
            if re.search(r"(^|[;&|(]|\$\()\s*cd\s", line) and not re.search(r"\bCDPATH= cd -- ", line)]
    assert bare == []


def test_the_sanitizer_report_paths_are_quoted():
    # A sanitizer ends an option's value at a space, ':' or ',' unless it is
    # quoted, and aborts the process on what follows.
    text = (ROOT / "scripts" / "sanitize").read_text()
    values = re.findall(r"log_path=(\S+?)\"? \\$", text, re.M)
    assert len(values) == 2
    assert all(v.startswith("$quote") and v.endswith("$quote") for v in values), values


def test_the_readme_and_the_installer_give_one_figure_for_the_first_build():
    # Both tell the reader what the first build costs; a figure changed in one
    # place only leaves them contradicting each other.
    pattern = r"about (\d+-\d+) CPU-seconds"
    readme = re.findall(pattern, (ROOT / "README.md").read_text())
    install = re.findall(pattern, (ROOT / "scripts" / "install").read_text())
    assert len(readme) == 1 and install == readme, (readme, install)


def test_the_sanitizer_build_compiles_through_the_projects_ccache_relative_to_the_checkout():
    # CMake looks for ccache beside the interpreter, and the sanitizer's own
    # environment has none: without the project's, every sanitized build
    # compiles cold. The paths ccache hashes are taken relative to the
    # checkout, and the folder compiled in is mapped in the line tables, so
    # that a clone in another folder is served from the same cache.
    text = (ROOT / "scripts" / "sanitize").read_text()
    configure = re.search(r"^\.venv/bin/cmake -S \. -B \"\$tree\".*?>/dev/null$", text, re.M | re.S)
    # The ccache an earlier run named is dropped before the one found now (if
    # any) is named: CMake applies -U and -D in order.
    assert configure and '-UQL_CCACHE_PROGRAM "${launcher[@]}"' in configure.group(0)
    assert re.search(r"^CCACHE_BASEDIR=\$PWD \.venv/bin/cmake --build \"\$tree\" \"\$jobs\"$", text, re.M)
    assert re.search(r"^flags=\"\$flags -fdebug-prefix-map=", text, re.M)


def test_the_installer_compiles_relative_to_the_checkout():
    # The paths ccache hashes are taken relative to the checkout before pip
    # builds, so that a second clone (CI's fresh one) is served from what the
    # first one cached rather than compiling cold.
    text = (ROOT / "scripts" / "install").read_text()
    basedir = re.search(r"^export CCACHE_BASEDIR=\$PWD$", text, re.M)
    build = re.search(r"^\.venv/bin/python -m pip install ", text, re.M)
    assert basedir and build and basedir.start() < build.start()


# Each word of the array on a line of its own; nothing for an empty array.
LIST_LAUNCHER = 'for word in "${launcher[@]}"; do printf "%s\\n" "$word"; done'


def sanitizer_lines(first, last):
    """The lines of scripts/sanitize from the one matching `first` to the next
    one matching `last`, both included."""
    lines = (ROOT / "scripts" / "sanitize").read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if re.match(first, line))
    end = next(i for i in range(start, len(lines)) if re.match(last, lines[i]))
    return lines[start:end + 1]


def run_lines(lines, cwd, then, *args):
    """The lines run by bash as the script runs them (set -euo pipefail), in
    cwd with `args` as the script's arguments, then `then`: its output lines."""
    script = "\n".join(["set -euo pipefail", *lines, then])
    out = subprocess.run(["bash", "-c", script, "sanitize", *args], cwd=cwd, capture_output=True, text=True,
                         check=True).stdout
    return out.splitlines()


def make_ccache(kind, path):
    if kind == "program":
        path.write_text("#!/bin/sh\n")
        path.chmod(0o755)
    elif kind == "link to a program":
        target = path.parent / "real-ccache"
        target.write_text("#!/bin/sh\n")
        target.chmod(0o755)
        path.symlink_to(target)
    elif kind == "file not executable":
        path.write_text("#!/bin/sh\n")
        path.chmod(0o644)
    elif kind == "folder":
        path.mkdir()
    elif kind == "dangling link":
        path.symlink_to(path.parent / "gone")


# Without the set-up's ccache the sanitizer build goes on without it, as
# scripts/install's does: a launcher named but missing stops every compile.
@pytest.mark.parametrize("kind, named", [
    ("program", True),
    ("link to a program", True),
    ("none", False),
    ("file not executable", False),
    ("folder", False),
    ("dangling link", False),
])
def test_the_sanitizer_names_the_projects_ccache_only_when_it_can_run(tmp_path, kind, named):
    checkout = tmp_path / "checkout with space"
    (checkout / ".venv" / "bin").mkdir(parents=True)
    make_ccache(kind, checkout / ".venv" / "bin" / "ccache")
    launcher = run_lines(sanitizer_lines(r"launcher=\(\)$", r"fi$"), checkout, LIST_LAUNCHER)
    assert launcher == ([f"-DQL_CCACHE_PROGRAM={checkout}/.venv/bin/ccache"] if named else [])


# The sanitized build compiles with one job per core unless told -jN first;
# the arguments after -jN, or all of them without it, go to pytest.
@pytest.mark.parametrize("args, jobs, rest", [
    ([], None, []),
    (["-j5"], "-j5", []),
    (["-j2", "tests/utils", "-x"], "-j2", ["tests/utils", "-x"]),
    (["tests/utils", "-j5"], None, ["tests/utils", "-j5"]),
], ids=["default", "-jN", "-jN and pytest's", "pytest's only"])
def test_the_sanitizer_build_compiles_with_one_job_per_core_unless_told(tmp_path, args, jobs, rest):
    cores = subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout.strip()
    out = run_lines(sanitizer_lines(r"jobs=", r"fi$"), tmp_path, 'printf "%s\\n" "$jobs" "$@"', *args)
    assert out == [jobs or f"-j{cores}", *rest]


@pytest.mark.parametrize("name", ["plain", "with space", "it's", 'say "x" $HOME `id`'])
def test_the_sanitizers_prefix_map_names_the_checkout_as_it_is(tmp_path, name):
    # The compile flags reach the compiler through a shell: the checkout's
    # path must arrive as one word, whatever it holds.
    text = (ROOT / "scripts" / "sanitize").read_text()
    lines = [line for line in text.splitlines() if re.match(r"(sq=|flags=\"\$flags -fdebug-prefix-map=)", line)]
    assert len(lines) == 2, lines
    checkout = tmp_path / name
    checkout.mkdir()
    script = "\n".join(["flags=", *lines, 'sh -c "printf \'%s\\n\' $flags"'])
    out = subprocess.run(["bash", "-c", script], cwd=checkout, capture_output=True, text=True, check=True).stdout
    assert out == f"-fdebug-prefix-map={checkout}=.\n"


def fake_checkout_for_venv(tmp_path, constraints):
    """A checkout holding scripts/venv, its two requirement files and an
    interpreter that stands for the real one: `-m venv` makes .venv with a
    copy of it, and `-m pip` writes its arguments to pip.log."""
    (tmp_path / "scripts").mkdir()
    (tmp_path / "scripts" / "venv").write_text((ROOT / "scripts" / "venv").read_text())
    (tmp_path / "scripts" / "venv").chmod(0o755)
    (tmp_path / "requirements-dev.txt").write_text("numpy\n")
    (tmp_path / "constraints.txt").write_text(constraints)
    python = tmp_path / "python"
    python.write_text('#!/bin/sh\nif [ "$2" = venv ]; then mkdir -p "$3/bin" && cp "$0" "$3/bin/python"; '
                      'else echo "$@" >>pip.log; fi\n')
    python.chmod(0o755)
    return python


@pytest.mark.parametrize("size", [10, 300_000])
def test_venv_installs_once_and_says_nothing_but_what_it_does(tmp_path, size):
    # A stamp of the requirements decides whether to install; comparing it
    # must not leave a writer on a closed pipe (a first run has no stamp, and
    # the files may be larger than a pipe holds). The caller here ignores
    # SIGPIPE, as the interpreter does and a CI runner may: a writer then
    # sees the error and says so.
    python = fake_checkout_for_venv(tmp_path, "x" * size)
    first = subprocess.run(["scripts/venv"], cwd=tmp_path, env={"PYTHON": str(python), "PATH": "/usr/bin:/bin"},
                           capture_output=True, text=True, restore_signals=False)
    assert first.returncode == 0 and first.stderr.splitlines() == [
        f"Creating the virtual environment in .venv with {python} ...",
        "Installing the pinned dependencies of requirements-dev.txt into .venv (about a minute) ..."], first.stderr
    again = subprocess.run(["scripts/venv"], cwd=tmp_path, capture_output=True, text=True)
    assert (again.returncode, again.stderr) == (0, "")
    assert (tmp_path / "pip.log").read_text().count("install") == 1
    (tmp_path / "constraints.txt").write_text("y" * size)
    changed = subprocess.run(["scripts/venv"], cwd=tmp_path, capture_output=True, text=True)
    assert changed.stderr.splitlines() == [
        "Installing the pinned dependencies of requirements-dev.txt into .venv (about a minute) ..."], changed.stderr
    assert (tmp_path / "pip.log").read_text().count("install") == 2


def fake_checkout_for_install(tmp_path):
    """A checkout holding scripts/install, a scripts/venv that does nothing
    and a .venv whose interpreter stands for pip: it prints a progress line
    and one naming the run ($RUN), makes the build folder's build.ninja and
    exits with $STATUS."""
    (tmp_path / "scripts").mkdir()
    for name, text in [("install", (ROOT / "scripts" / "install").read_text()), ("venv", "#!/bin/sh\n")]:
        (tmp_path / "scripts" / name).write_text(text)
        (tmp_path / "scripts" / name).chmod(0o755)
    (tmp_path / "native" / "one").mkdir(parents=True)
    (tmp_path / "native" / "one" / "module.cpp").write_text("")
    (tmp_path / ".venv" / "bin").mkdir(parents=True)
    python = tmp_path / ".venv" / "bin" / "python"
    python.write_text('#!/bin/sh\necho "  [1/2] Building one"\necho "output of run $RUN"\n'
                      'touch "$QL_INSTALL_BUILD_DIR/build.ninja"\nexit "$STATUS"\n')
    python.chmod(0o755)
    return tmp_path


def install(checkout, build, run, status):
    env = {"PATH": "/usr/bin:/bin", "QL_INSTALL_BUILD_DIR": build, "RUN": run, "STATUS": str(status)}
    return subprocess.run(["scripts/install"], cwd=checkout, env=env, capture_output=True, text=True)


def header(kind):
    return r"=== scripts/install, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC, " + kind + " ===$"


def test_install_keeps_the_log_of_every_run_and_shows_a_failed_ones_own(tmp_path):
    # The first build's log is the one worth reading later; a failed run
    # shows its own output, not the runs' before it.
    checkout = fake_checkout_for_install(tmp_path)
    build = "build/with space"
    first = install(checkout, build, "one", 0)
    assert (first.returncode, first.stdout) == (0, "  [1/2] Building one\n"), first.stderr
    second = install(checkout, build, "two", 3)
    assert second.returncode == 3
    log = (checkout / build / "install.log").read_text().splitlines()
    assert re.match(header("first build"), log[0]) and re.match(header("only what changed"), log[3]), log
    assert log[1:3] + log[4:] == ["  [1/2] Building one", "output of run one",
                                  "  [1/2] Building one", "output of run two"]
    assert second.stderr.splitlines()[1:] == log[3:] + [
        f"Building or installing quarn_libs failed (exit status 3); the output above is kept in {build}/install.log."]


@pytest.mark.parametrize("size, moved", [(2**20, False), (2**20 + 1, True)])
def test_install_moves_a_log_past_a_mebibyte_aside(tmp_path, size, moved):
    checkout = fake_checkout_for_install(tmp_path)
    log = checkout / "build" / "wheel" / "install.log"
    log.parent.mkdir(parents=True)
    (checkout / "build" / "wheel" / "install.log.old").write_text("the log before\n")
    earlier = "x" * (size - 1) + "\n"
    log.write_text(earlier)
    assert install(checkout, "build/wheel", "one", 0).returncode == 0
    old, text = (checkout / "build" / "wheel" / "install.log.old").read_text(), log.read_text()
    # Compared, not shown: a failing assert would print a mebibyte.
    assert [old == earlier, old == "the log before\n", text.startswith(earlier)] == [moved, not moved, not moved]
    assert text.endswith("output of run one\n") and text.count("=== scripts/install") == 1


def fake_checkout_for_dev_build(tmp_path):
    """A checkout holding scripts/dev-build, a scripts/venv that does nothing,
    the running interpreter as .venv's, and a .venv/bin/cmake that writes the
    CXX it was run with and its arguments to cmake.log."""
    (tmp_path / "scripts").mkdir()
    for name, text in [("dev-build", (ROOT / "scripts" / "dev-build").read_text()), ("venv", "#!/bin/sh\n")]:
        (tmp_path / "scripts" / name).write_text(text)
        (tmp_path / "scripts" / name).chmod(0o755)
    (tmp_path / ".venv" / "bin").mkdir(parents=True)
    for name, text in [("python", f'#!/bin/sh\nexec "{sys.executable}" "$@"\n'),
                       ("cmake", '#!/bin/sh\necho "${CXX-(unset)} | $*" >>cmake.log\n')]:
        (tmp_path / ".venv" / "bin" / name).write_text(text)
        (tmp_path / ".venv" / "bin" / name).chmod(0o755)
    return tmp_path


@pytest.mark.parametrize("given", [None, "ccache clang++"], ids=["unset", "set"])
def test_the_dev_build_configures_with_the_compiler_pips_build_takes(tmp_path, given):
    # ccache keys on the compiler's name: the same compiler found by plain
    # CMake as c++ shares nothing with scripts/install's build, which
    # scikit-build-core hands the one Python was built with (as g++, say).
    generator = pytest.importorskip("scikit_build_core.builder.generator")
    settings = pytest.importorskip("scikit_build_core.settings.skbuild_model")
    chosen = {} if given is None else {"CXX": given}
    generator.set_environment_for_gen("Ninja", None, chosen, settings.NinjaSettings())
    assert "CXX" in chosen, "scikit-build-core chose no compiler: nothing to agree with"
    checkout = fake_checkout_for_dev_build(tmp_path)
    env = {"PATH": "/usr/bin:/bin"} if given is None else {"PATH": "/usr/bin:/bin", "CXX": given}
    run = subprocess.run(["scripts/dev-build"], cwd=checkout, env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    configure, build = (checkout / "cmake.log").read_text().splitlines()
    assert configure.startswith(f"{chosen['CXX']} | -S . -B build/dev -G Ninja "), configure
    assert build.split(" | ")[-1] == "--build build/dev", build


def configured_with(checkout, compiler, args=None):
    """A build/dev that CMake configured with `compiler` (and what followed
    its name in CXX, kept as CMake keeps it); with `compiler` None, one whose
    configuration failed before it recorded a compiler."""
    folder = checkout / "build" / "dev"
    folder.mkdir(parents=True)
    lines = ["CMAKE_CXX_COMPILER:FILEPATH=" + compiler] if compiler else ["CMAKE_BUILD_TYPE:STRING=Release"]
    lines += [f"CMAKE_CXX_COMPILER_ARG1:STRING= {args}"] if args else []
    (folder / "CMakeCache.txt").write_text("\n".join(lines) + "\n")
    (folder / "build.ninja").write_text("")


# The compiler and flags a build folder was made with (None: no compiler
# recorded), the CXX given, and whether the folder is configured anew (None:
# the run stops, building nothing).
GIVEN_CXX = {
    "the same compiler": ("", "g++", False),
    "the same compiler and flags": ("-O2", "g++ -O2", False),
    "flags added": ("", "g++ -O2", True),
    "flags dropped": ("-O2", "g++", True),
    "other flags": ("-O2", "g++ -O1", True),
    "another compiler": ("", "gcc", True),
    "a compiler not found": ("", "no-such-compiler++ -O2", None),
    "no compiler recorded": (None, "g++", True),
    "no compiler recorded, one not found": (None, "no-such-compiler++", None),
}


@pytest.mark.parametrize("case", GIVEN_CXX)
def test_the_dev_build_configures_anew_for_another_cxx_and_stops_on_one_not_found(tmp_path, case):
    args, given, anew = GIVEN_CXX[case]
    path = "/usr/bin:/bin"
    compiler = shutil.which("g++", path=path)
    if compiler is None or shutil.which("gcc", path=path) is None:
        pytest.skip("no g++ and gcc on /usr/bin:/bin")
    checkout = fake_checkout_for_dev_build(tmp_path)
    configured_with(checkout, None if args is None else compiler, args)
    run = subprocess.run(["scripts/dev-build"], cwd=checkout, env={"PATH": path, "CXX": given},
                         capture_output=True, text=True)
    log = checkout / "cmake.log"
    if anew is None:
        assert run.returncode != 0 and not log.exists()
        assert "cannot find no-such-compiler++, the compiler CXX names" in run.stderr, run.stderr
        assert (checkout / "build" / "dev" / "CMakeCache.txt").exists()
    else:
        assert run.returncode == 0, run.stderr
        calls = log.read_text().splitlines()
        assert [" -S . -B build/dev " in call for call in calls] == ([True, False] if anew else [False]), calls
        assert ("Configuring build/dev anew" in run.stderr) == anew, run.stderr
    # Every value the script names is there: no "made with , and".
    assert not re.search(r"with\s*([,.)]|$)", run.stderr), run.stderr
