"""The pytest plugin of Simulator Talven: a started bench per test, and its exchange logs and error output in the
report of a test that fails.

    def test_replies(talven_bench):                      # a bench with both modules on pseudo-terminals
        with talven_bench.master(1) as master:
            assert master.ask(full=True).kind == "full"

    @pytest.mark.talven(seed=10, address2=7)             # the options of talven.Bench
    def test_with_options(talven_bench): ...

    def test_two(talven_bench_factory):                  # as many benches as a test wants, each closed after it
        first, second = talven_bench_factory(), talven_bench_factory(address1=5)

Installed with the package simulator-talven, pytest finds the plugin by itself (entry point "talven" of the group
pytest11); from a checkout, `PYTHONPATH=python pytest -p talven.pytest_plugin`. The program is the one given by
--talven-headless or the ini option talven_headless, else $TALVEN_HEADLESS, else simulator_talven_headless on the
PATH.
"""

from __future__ import annotations

import sys

import pytest

from talven.bench import Bench, BenchError, find_program

ENTRY_POINT_NAME = "talven"
# The newest lines of each module's log that a failed test's report carries.
REPORT_LOG_LINES = 400

_benches_key = pytest.StashKey[list]()


def pytest_addoption(parser):
    group = parser.getgroup("talven", "Simulator Talven bench")
    group.addoption("--talven-headless", metavar="PATH", default=None,
                    help="the simulator_talven_headless to start (default: $TALVEN_HEADLESS, else the PATH)")
    parser.addini("talven_headless", "the simulator_talven_headless to start", default="")


def pytest_plugin_registered(plugin, manager):
    # Named with -p from a checkout while the package is installed too, the plugin would be registered a second time
    # through its entry point, which pytest refuses: the entry point is left out once this module is in.
    if plugin is sys.modules[__name__] and manager.get_name(plugin) != ENTRY_POINT_NAME:
        if manager.get_plugin(ENTRY_POINT_NAME) is None and not manager.is_blocked(ENTRY_POINT_NAME):
            manager.set_blocked(ENTRY_POINT_NAME)


def pytest_configure(config):
    config.addinivalue_line("markers", "talven(**options): the options of talven.Bench for the test's talven_bench "
                                       "(port1, port2, address1, address2, profile, seed, scenario, log_dir, quiet, "
                                       "extra_args, ...)")


def _program(config) -> str | None:
    return config.getoption("talven_headless") or config.getini("talven_headless") or None


def pytest_report_header(config):
    try:
        return f"talven: {find_program(_program(config))}"
    except BenchError as error:
        return f"talven: {error}"


@pytest.fixture
def talven_bench_factory(request):
    """Makes benches (talven.Bench with the options given) for one test; each is closed at the test's end, and a
    failed test's report carries their logs."""
    benches: list = request.node.stash.setdefault(_benches_key, [])
    program = _program(request.config)

    def make(**options) -> Bench:
        options.setdefault("program", program)
        bench = Bench(**options)
        benches.append(bench)
        return bench

    yield make
    errors = []
    for bench in reversed(benches):
        try:
            bench.close()
        except Exception as error:  # every bench is closed, whichever fails
            errors.append(error)
    if errors:
        raise errors[0]


@pytest.fixture
def talven_bench(request, talven_bench_factory) -> Bench:
    """A started bench: both modules on pseudo-terminals, the control interface on a free port. Options from the
    marker talven on the test, its class or module (the nearest one wins for each option)."""
    options: dict = {}
    for marker in reversed(list(request.node.iter_markers("talven"))):
        if marker.args:
            raise pytest.UsageError("the marker talven takes keyword options only: @pytest.mark.talven(seed=10)")
        options.update(marker.kwargs)
    return talven_bench_factory(**options)


def _log_section(bench: Bench, module: int) -> str:
    try:
        answer = bench.log(module)
    except BenchError as error:
        return f"(the log could not be read: {error.message})"
    lines = answer["lines"]
    head = ""
    if len(lines) > REPORT_LOG_LINES:
        head = f"(the newest {REPORT_LOG_LINES} of {len(lines)} lines)\n"
        lines = lines[-REPORT_LOG_LINES:]
    elif answer.get("first", 0) > 0:
        head = f"(lines from number {answer['first']} on; the older ones are gone)\n"
    return head + ("\n".join(lines) if lines else "(no lines)")


def _bench_sections(benches: list) -> list:
    sections = []
    for number, bench in enumerate(benches, start=1):
        name = "talven bench" if len(benches) == 1 else f"talven bench {number}"
        if bench.running:
            for module in (1, 2):
                sections.append((f"{name}: module {module} exchange log", _log_section(bench, module)))
        else:
            sections.append((f"{name}: ended", f"the bench ended with exit code {bench.exit_code}"))
        error_output = bench.error_output()
        sections.append((f"{name}: error output", error_output if error_output else "(empty)"))
        output = bench.output()
        if output:
            sections.append((f"{name}: output", output))
    return sections


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed and report.when in ("setup", "call"):
        benches = item.stash.get(_benches_key, [])
        if benches:
            report.sections.extend(_bench_sections(benches))
