"""The suite of the Python client and the pytest plugin, run by ctest against the build's programs
(TALVEN_HEADLESS, TALVEN_MASTER). Every bench of the suite, also those of the pytest runs it starts as a user
would, makes its folder under one temporary folder of the suite's own (TMPDIR); when the suite ends, no folder of a
bench may be left there and no process of the program may run with that folder on its command line, or the run
fails."""

import os
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PYTHON_DIR = os.path.join(SOURCE, "python")

_suite_folder = pytest.StashKey[str]()


def required_program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        raise pytest.UsageError(f"{variable} must name the build's program (ctest sets it)")
    return path


def pytest_configure(config):
    required_program("TALVEN_HEADLESS")
    required_program("TALVEN_MASTER")
    folder = tempfile.mkdtemp(prefix="talven-python-suite-")
    config.stash[_suite_folder] = folder
    os.environ["TMPDIR"] = folder
    tempfile.tempdir = None  # read TMPDIR again


def processes_with(text):
    """PIDs of the bench program whose command line holds text (pgrep -f over the program's path, then each
    command line read whole)."""
    found = subprocess.run(["pgrep", "-f", os.environ["TALVEN_HEADLESS"]], capture_output=True, text=True).stdout
    pids = []
    for pid in found.split():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as stream:
                if text.encode() in stream.read():
                    pids.append(int(pid))
        except OSError:
            pass  # ended meanwhile
    return pids


def leftovers(folder):
    """What benches left under folder: their folders (with a ready file or pty link in them, or not) and their
    processes."""
    left = [f"folder {os.path.join(folder, name)}: {sorted(os.listdir(os.path.join(folder, name)))}"
            for name in sorted(os.listdir(folder)) if name.startswith("talven-bench-")]
    left += [f"process {pid}" for pid in processes_with(folder)]
    return left


def pytest_sessionfinish(session, exitstatus):
    folder = session.config.stash.get(_suite_folder, None)
    if folder is None:
        return
    left = leftovers(folder)
    shutil.rmtree(folder, ignore_errors=True)
    if left:
        sys.stderr.write("\nthe benches of the suite left behind:\n  " + "\n  ".join(left) + "\n")
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


@pytest.fixture
def suite_folder(request):
    return request.config.stash[_suite_folder]


@pytest.fixture
def headless():
    return os.environ["TALVEN_HEADLESS"]


@pytest.fixture
def talven_master():
    return os.environ["TALVEN_MASTER"]


def user_environment(**more):
    """The environment of a pytest run as a user from a checkout makes it: the package on PYTHONPATH, the program
    named by TALVEN_HEADLESS."""
    environment = dict(os.environ)
    environment["PYTHONPATH"] = PYTHON_DIR + os.pathsep + environment.get("PYTHONPATH", "")
    environment.update(more)
    return environment
