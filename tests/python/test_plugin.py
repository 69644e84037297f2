"""The pytest plugin as a user runs it from a checkout (PYTHONPATH=python, -p talven.pytest_plugin): the example
suite passes, and a test that fails on purpose has the bench's exchange logs and error output in its report. The
README's example suite is the example file, word for word."""

import os
import re
import shutil
import subprocess
import sys

from conftest import HERE, SOURCE, user_environment

EXAMPLE = os.path.join(SOURCE, "python", "examples", "test_bench_example.py")
FAILS_ON_PURPOSE = os.path.join(HERE, "user", "fails_on_purpose.py")


def run_pytest(folder, *files):
    """pytest in a folder of its own holding copies of the files, as a user runs it."""
    os.makedirs(folder)
    for path in files:
        shutil.copy(path, folder)
    run = subprocess.run([sys.executable, "-m", "pytest", "-p", "talven.pytest_plugin", "-p", "no:cacheprovider",
                          "-rA", *[os.path.basename(path) for path in files]],
                         cwd=folder, env=user_environment(), capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout + run.stderr


def test_the_example_suite_passes(suite_folder):
    code, output = run_pytest(os.path.join(suite_folder, "example"), EXAMPLE)
    assert code == 0, output
    assert re.search(r"\b3 passed\b", output), output
    assert f"talven: {os.environ['TALVEN_HEADLESS']}" in output


def test_a_failed_test_reports_the_bench_log(suite_folder):
    code, output = run_pytest(os.path.join(suite_folder, "failing"), FAILS_ON_PURPOSE)
    assert code == 1, output
    assert re.search(r"\b1 failed, 1 passed\b", output), output
    assert "fails on purpose: the report carries the bench's log" in output
    # The failure's report, and only its own, carries both modules' exchange logs and the error output.
    failure = output.split("_ test_fails_on_purpose _", 1)[1]
    assert "talven bench: module 1 exchange log" in failure and "talven bench: module 2 exchange log" in failure
    assert "talven bench: error output" in failure
    module_1 = failure.split("talven bench: module 1 exchange log", 1)[1].split("talven bench: module 2", 1)[0]
    assert re.search(r"\) Receive: 00 09 00 00 19 07 03 ", module_1), module_1
    assert re.search(r"\) Send: 09 00 00 19 26 ", module_1), module_1
    assert output.count("talven bench: module 1 exchange log") == 1  # the passing test's report has none


def test_the_readme_shows_the_example_suite():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as stream:
        readme = stream.read()
    section = readme.split("## Testing firmware with the bench from Python", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    with open(EXAMPLE, encoding="utf-8") as stream:
        assert stream.read() in blocks
