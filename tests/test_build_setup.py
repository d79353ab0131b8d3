"""What the set-up scripts and the build configuration promise, read from the
files themselves: a build that keeps its symbols installs them, and the
scripts work in any checkout, whatever its path or the caller's CDPATH."""
import pathlib
import re
import tomllib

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
