"""A test that fails on purpose, run as a user runs pytest: its report must carry the bench's exchange logs and
error output. Another test beside it passes with a bench of the factory, options merged from the markers."""
import pytest

pytestmark = pytest.mark.talven(address1=9, address2=4)


@pytest.mark.talven(address2=8)
def test_fails_on_purpose(talven_bench):
    assert (talven_bench.address(1), talven_bench.address(2)) == (9, 8)
    with talven_bench.master(1) as firmware:
        outcome = firmware.ask(full=True)
    assert outcome.kind == "full"
    assert outcome.block.p_w < 0, "fails on purpose: the report carries the bench's log"


def test_factory_benches(talven_bench_factory):
    first, second = talven_bench_factory(), talven_bench_factory(address1=3)
    assert first.master_path(1) != second.master_path(1)
    with second.master(1) as firmware:
        assert firmware.ask().reply.address == 3
