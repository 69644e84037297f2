"""talven.Bench against the real program: started on pseudo-terminals of its own with its control interface on a
free port and a ready file, every documented operation of the interface, its refusals, a start that fails, and
nothing left behind however the bench ends."""

import json
import os
import re
import signal
import subprocess
import sys
import time

import pytest

import talven
from conftest import processes_with, user_environment


def wait_until(condition, timeout=5.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "the condition did not come true in time"
        time.sleep(0.02)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stream:
            return stream.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def test_bench_is_ready_on_pty_lines_and_a_free_port(talven_bench):
    bench = talven_bench
    ready = bench.ready
    assert ready["pid"] == bench.pid
    port = int(re.fullmatch(r"http://127\.0\.0\.1:(\d+)(/api/v1)?", ready["control"]).group(1))
    assert port > 0
    state = bench.state()
    assert state["running"] is True
    for number in (1, 2):
        module = bench.module(number)
        assert module["address"] == number
        link = os.path.join(bench.folder, f"m{number}")
        assert module["master_path"] == link and os.path.islink(link)
        assert os.path.realpath(link).startswith("/dev/pts/")
        published = state["modules"][number - 1]
        assert published["open"] is True and published["master_path"] == link
        with bench.master(number) as master:
            assert master.ask().kind == "short"


def test_plain_pty_lines_at_other_addresses(talven_bench_factory):
    bench = talven_bench_factory(port1="pty", port2="pty", address1=5, address2=6)
    assert [bench.address(1), bench.address(2)] == [5, 6]
    path = bench.master_path(1)
    assert path.startswith("/dev/pts/") and path != bench.master_path(2)
    with bench.master(1) as master:
        assert master.ask().reply == talven.Reply(address=5)
        missed = master.ask(address=6, timeout=0.3)
    assert (missed.kind, missed.received) == ("timeout", b"")
    # The module counts a request to another address once its assembly time-out (500 ms) has run out.
    wait_until(lambda: bench.counters(1)["ignored"]["address"] == 1)
    assert bench.counters(1)["short_replies"] == 1


def test_every_operation_of_the_interface(talven_bench):
    bench = talven_bench
    applied = bench.set_network(method="current", current={"i_a": 8, "i_c": "abc"}, constant=1000)
    assert applied["error"] == "" and [w["cell"] for w in applied["warnings"]] == ["current.i_c"]
    assert bench.state()["constant"] == "1000"
    with bench.master(1) as master:
        assert master.ask(full=True).kind == "full"
    assert bench.counters(1)["full_replies"] == 1
    assert any(" Send: " in line for line in bench.log_lines(1))
    rows = bench.exchange(1)["rows"]
    assert rows[-1]["reply"] == "full" and rows[-1]["block"]["i"] == pytest.approx(8)
    assert bench.energy()["constant"] == 1000
    diagram = bench.diagram(width=320, height=260)
    assert (diagram["width"], diagram["height"]) == (320, 260) and diagram["arrows"]
    assert re.search(r"^talven_up 1$", bench.metrics(), re.M)

    planned = bench.set_faults(1, [{"kind": "drop", "next": 1}], seed=7)
    assert planned["seed"] == 7 and [rule["kind"] for rule in planned["rules"]] == ["drop"]
    assert bench.faults(1)["rules"] == planned["rules"]
    assert bench.clear_faults(1)["rules"] == []
    with pytest.raises(talven.BenchError) as bad_rule:
        bench.set_faults(1, [{"kind": "crc", "probability": 2}])
    assert bad_rule.value.status == 400 and "rules[0].probability" in bad_rule.value.error

    with pytest.raises(talven.BenchError) as running:
        bench.start()
    assert running.value.status == 409 and running.value.error
    assert bench.stop() == {"running": False}
    with pytest.raises(talven.BenchError) as stopped:
        bench.send_event("sag", "AB", 50, 7000)
    assert stopped.value.status == 409 and stopped.value.error in str(stopped.value)
    assert bench.start() == {"running": True}
    assert bench.send_event("sag", "AB", 50, 7000)["armed"] is True


def test_a_port_that_cannot_be_opened_ends_the_start(headless):
    started = time.monotonic()
    with pytest.raises(talven.BenchError) as caught:
        talven.Bench(headless, port1="/dev/talven-missing")
    error = caught.value
    assert error.exit_code == 1
    assert "/dev/talven-missing does not exist" in error.error_output
    assert "exit code 1" in str(error) and "/dev/talven-missing does not exist" in str(error)
    assert time.monotonic() - started < 10
    assert not [name for name in os.listdir(os.environ["TMPDIR"]) if name.startswith("talven-bench-")]


def test_the_program_removes_its_ready_file_and_links_when_it_ends(talven_bench_factory, suite_folder):
    link = os.path.join(suite_folder, "own-link-1")
    bench = talven_bench_factory(port1=f"pty:{link}")
    assert bench.master_path(1) == link and os.path.islink(link)
    os.kill(bench.pid, signal.SIGTERM)
    wait_until(lambda: not bench.running)
    assert bench.exit_code == 0
    assert not os.path.lexists(link) and not os.path.lexists(bench.ready_file)
    assert os.path.isdir(bench.folder)
    bench.close()
    assert not os.path.exists(bench.folder) and not alive(bench.pid)


START_AND_WAIT = """
import json, sys, time, talven
bench = talven.Bench(sys.argv[1])
print(json.dumps({"pid": bench.pid, "folder": bench.folder}), flush=True)
time.sleep(60)
"""


@pytest.mark.parametrize("how", [signal.SIGINT, signal.SIGKILL], ids=["interrupted", "killed"])
def test_a_python_that_ends_takes_its_bench_along(headless, how):
    client = subprocess.Popen([sys.executable, "-c", START_AND_WAIT, headless], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=user_environment())
    try:
        started = json.loads(client.stdout.readline() or "{}")
        assert started, client.stderr.read()
        assert alive(started["pid"])
        client.send_signal(how)
        client.wait(10)
        wait_until(lambda: not alive(started["pid"]), timeout=10)
        assert not processes_with(started["folder"])
        if how == signal.SIGINT:  # Python ran its exit: the bench stopped and its folder went
            assert not os.path.exists(started["folder"])
        else:  # the kernel stopped the bench, which removed its own files; the folder is this test's to remove
            assert not os.path.lexists(os.path.join(started["folder"], "ready.json"))
            assert not os.path.lexists(os.path.join(started["folder"], "m1"))
            subprocess.run(["rm", "-rf", started["folder"]], check=True)
    finally:
        if client.poll() is None:
            client.kill()
            client.wait()
