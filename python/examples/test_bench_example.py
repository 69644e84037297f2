"""A firmware's master side tested against the bench: each test gets a bench of its own (the fixture talven_bench),
sets the network or a fault over the control interface, and checks what the master reads on the modules' lines.

Here talven.Master stands in for the firmware; a suite for real firmware starts it (or its build for the PC) on
talven_bench.master_path(1) and talven_bench.master_path(2) and checks what it computes and logs.

    pytest test_bench_example.py             # with the package simulator-talven installed
    PYTHONPATH=python pytest -p talven.pytest_plugin python/examples/test_bench_example.py   # from a checkout
"""
import math

import pytest

NETWORK = {"method": "current",
           "current": {"u_ab": 10000, "u_bc": 10000, "i_a": 12.5, "i_c": 12.5, "angle_ia_uab": -30}}


def test_full_reply_carries_the_network(talven_bench):
    talven_bench.set_network(NETWORK)
    with talven_bench.master(1) as firmware:
        outcome = firmware.ask(full=True)
    assert outcome.kind == "full", outcome
    assert outcome.block.u_v == 10000
    assert outcome.block.i_a == pytest.approx(12.5, abs=1e-4)
    assert outcome.block.p_w == pytest.approx(10000 * 12.5 * math.cos(math.radians(30)), abs=0.1)


@pytest.mark.talven(seed=10)
def test_damaged_replies_are_seen_as_counted(talven_bench):
    talven_bench.set_faults(2, [{"kind": "crc", "every": 4}])
    with talven_bench.master(2) as firmware:
        kinds = [firmware.ask().kind for _ in range(8)]
    assert kinds.count("crc_error") == 2 == talven_bench.counters(2)["faults"]["crc"]


def test_a_sag_is_reported_once(talven_bench):
    talven_bench.send_event("sag", "AB", duration=50, extremum=7000)
    with talven_bench.master(1) as firmware:
        first, second = firmware.ask(full=True), firmware.ask(full=True)
    assert (first.block.event.kind, first.block.event.extremum_v) == ("sag", 7000)
    assert second.block.event is None
