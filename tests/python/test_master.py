"""talven.Master on the bench's lines: the network set over the interface read back in units, faults seen by the
master exactly as the bench counts them, an event carried once; and the master's reading of the real replies is
talven_master's own."""

import math
import subprocess
import time

import pytest

from talven import frames

NETWORK = {"method": "current", "frequency": 50,
           "current": {"u_ab": 10000, "u_bc": 10000, "angle_uab_ubc": -120, "i_a": 12.5, "i_c": 7.25,
                       "angle_ic_ia": 120, "angle_ia_uab": -30}}


def test_network_set_over_the_interface_is_what_the_master_reads(talven_bench, talven_master):
    bench = talven_bench
    assert bench.set_network(NETWORK)["error"] == ""
    cos30, sin30 = math.cos(math.radians(30)), 0.5
    # Module 1 measures Uab and Ia (Ia 30° behind Uab), module 2 Ucb and Ic (Ic 30° ahead of Ucb).
    expected = {1: (10000 * 12.5 * cos30, 10000 * 12.5 * sin30, 12.5),
                2: (10000 * 7.25 * cos30, -10000 * 7.25 * sin30, 7.25)}
    for module, (p_w, q_var, i_a) in expected.items():
        with bench.master(module) as master:
            outcome = master.ask(full=True)
            assert master.ask().kind == "short"
        assert outcome.kind == "full", outcome
        block = outcome.block
        assert outcome.reply.address == module
        assert (block.u_v, block.f_hz) == (10000, 50)
        assert block.i_a == pytest.approx(i_a, abs=1e-4)
        assert block.p_w == pytest.approx(p_w, abs=0.1) and block.q_var == pytest.approx(q_var, abs=0.1)
        assert block.power_factor == pytest.approx(cos30, abs=1e-3)
        assert block.phase_u_deg - block.phase_i_deg == pytest.approx(30 if module == 1 else -30, abs=0.02)
        assert block.event is None

        # The bench's own reading of the same exchange, and talven_master's reading of the same bytes.
        row = bench.exchange(module)["rows"][-2]
        assert row["sent"] == frames.hex_text(outcome.received)
        assert (row["block"]["p"], row["block"]["q"], row["block"]["u"], row["block"]["i"], row["block"]["f"]) == \
            pytest.approx((block.p_w, block.q_var, block.u_v, block.i_a, block.f_hz))
        decoded = subprocess.run([talven_master, "decode", frames.hex_text(outcome.received)], capture_output=True,
                                 text=True, check=True).stdout.splitlines()
        assert decoded == outcome.reply.describe()
        assert decoded[3] == f"  U        {block.u_v:.0f} V" and decoded[4] == f"  I        {block.i_a:.4f} A"


@pytest.mark.talven(seed=10)
def test_every_second_reply_with_a_bad_crc_is_seen_as_counted(talven_bench):
    bench = talven_bench
    bench.set_faults(2, [{"kind": "crc", "every": 2}])
    with bench.master(2) as master:
        kinds = [master.ask(full=k % 3 == 0).kind for k in range(12)]
    with bench.master(1) as master:
        assert {master.ask().kind for _ in range(3)} == {"short"}
    assert kinds[1::2] == ["crc_error"] * 6
    assert set(kinds[0::2]) == {"short", "full"}
    counters = bench.counters(2)
    assert counters["faults"]["crc"] == kinds.count("crc_error") == 6 == counters["faults"]["total"]
    assert bench.faults(2)["injected"]["crc"] == 6
    assert counters["short_replies"] + counters["full_replies"] == 12
    assert bench.counters(1)["faults"]["total"] == 0
    assert sum("Неисправность: CRC искажена" in line for line in bench.log_lines(2)) == 6


def test_an_event_reaches_the_master_once(talven_bench):
    bench = talven_bench
    assert bench.send_event("sag", "AB", 50, 7000) == {"armed": True, "replaced": None}
    with bench.master(2) as master:
        other = master.ask(full=True)  # module 2 (BC) has no event of AB's
    with bench.master(1) as master:
        first = master.ask(full=True, device_seconds=851000000)
        second = master.ask(full=True)
        # Any answered request gives a pending event up: a short reply, which has no room for it, too.
        assert bench.send_event("outage", "AB", 10, 0)["armed"] is True
        assert master.ask().kind == "short"
        after_short = master.ask(full=True)
    assert first.kind == "full", first
    event = first.block.event
    assert (event.kind, event.phase, event.duration_periods, event.extremum_v) == ("sag", "AB", 50, 7000)
    assert event.request_seconds == 851000000
    assert second.kind == "full" and second.block.event is None
    assert other.kind == "full" and other.block.event is None
    assert after_short.kind == "full" and after_short.block.event is None
    assert bench.counters(1)["events_sent"] == 1 and bench.counters(2)["events_sent"] == 0
    assert bench.state()["modules"][0]["pending_event"] == ""


def test_each_broken_reply_is_judged_as_talven_master_judges_it(talven_bench):
    bench = talven_bench
    cases = [({"kind": "address"}, {}, "wrong_address", "reply from address 2, expected 1"),
             ({"kind": "function"}, {}, "wrong_function", "received 01 00 00 99 02 "),
             ({"kind": "truncate", "bytes": 5}, {"timeout": 0.3}, "timeout", "incomplete reply 01 00 00 19 02"),
             ({"kind": "split", "gap_ms": 300, "at": 3}, {"inter_byte": 0.1}, "gap",
              "no byte for 100 ms after 3 bytes 01 00 00"),
             ({"kind": "deaf"}, {"timeout": 0.3}, "timeout", "no reply")]
    for rule, options, kind, detail in cases:
        bench.set_faults(1, [dict(rule, next=1)])
        with bench.master(1, **options) as master:
            outcome = master.ask()
            assert (outcome.kind, outcome.detail[:len(detail)]) == (kind, detail), rule
            if kind == "gap":  # the rest of the reply still comes, after the gap: a master drops it
                time.sleep(0.3)
            assert master.ask(timeout=2).kind == "short", rule  # the rule hit only the next request
    assert bench.counters(1)["faults"]["total"] == len(cases)


def test_the_values_the_bench_reports_are_what_the_master_reads(talven_bench):
    bench = talven_bench
    assert bench.set_network(NETWORK)["error"] == ""
    for module in (1, 2):
        values = bench.values(module)
        with bench.master(module) as master:
            block = master.ask(full=True).block
        assert values["u_v"] == block.u_v and values["f_hz"] == block.f_hz
        assert values["p_w"] == pytest.approx(block.p_w, abs=0.1)
        assert values["q_var"] == pytest.approx(block.q_var, abs=0.1)
        assert values["i_a"] == pytest.approx(block.i_a, abs=1e-4)


def test_a_waiting_read_answers_once_the_masters_exchange_is_there(talven_bench):
    bench = talven_bench
    start = bench.exchange(1)["next"]
    began = time.monotonic()
    assert bench.exchange(1, start, wait=0.2)["rows"] == []
    assert time.monotonic() - began >= 0.15
    with bench.master(1) as master:
        master.ask(full=True)
    rows = bench.exchange(1, start, wait=5)["rows"]
    assert rows and rows[0]["reply"] == "full"
