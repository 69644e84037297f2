"""Simulator Talven from Python: a bench started and stopped for tests (Bench), driven over its control interface,
and a master that talks to its modules on their lines (Master), with the frames of the link read back in units
(talven.frames). The pytest plugin (talven.pytest_plugin) gives tests a started bench as the fixture talven_bench."""

from talven.bench import Bench, BenchError, find_program
from talven.frames import Block, Event, FrameError, Reply, Request, build_request, decode_frame
from talven.master import Master, Outcome

__all__ = ["Bench", "BenchError", "Block", "Event", "FrameError", "Master", "Outcome", "Reply", "Request",
           "build_request", "decode_frame", "find_program"]
