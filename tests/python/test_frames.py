"""The client's frames against the C++ ones: each frame the Python side builds or reads is given to
`talven_master decode`, whose words must be the client's own, line by line and value by value."""

import struct
import subprocess

import pytest

from talven import frames


def cpp_decode(talven_master, text):
    """What `talven_master decode TEXT` prints, line by line, and whether it decoded the frame."""
    run = subprocess.run([talven_master, "decode", text], capture_output=True, text=True, timeout=30)
    assert run.returncode in (0, 1), run.stderr
    return run.stdout.splitlines(), run.returncode == 0


def named_values(lines):
    """The decode's lines below the first as {name: value text}: "  P        86655.1 W" is ("P", "86655.1 W")."""
    values = {}
    for line in lines[1:]:
        assert line.startswith("  ") and len(line) > 11, line
        values[line[2:11].strip()] = line[11:]
    return values


def block(p=0, q=0, u=0, i=0, f=0, period=0, active=0, reactive=0, phase_u=0, phase_i=0, event=b""):
    data = struct.pack("<iiHIHHhhHH", p, q, u, i, f, period, active, reactive, phase_u, phase_i)
    return data + event.ljust(frames.DATA_BLOCK_SIZE - len(data), b"\0")


def event(seconds, word, duration, extremum):
    return struct.pack("<IHHH", seconds, word, duration, extremum)


FULL_50HZ = block(p=866551, q=500304, u=10000, i=100061, f=5000, period=20972, active=2, reactive=1,
                  phase_u=1748, phase_i=0)
FRAMES = {
    "short request, time 0": frames.build_request(1, 3, 0),
    "long request with two markers": b"\0" + frames.build_request(0x123456, frames.STATUS_GPS, 883612800,
                                                                  long_form=True, full=True),
    "full request without status bits": frames.build_request(2, 0, 851000000, full=True),
    "short reply": frames.build_reply(2),
    "full reply, 50 Hz": frames.build_reply(1, FULL_50HZ),
    "full reply, every byte different": frames.build_reply(1, bytes(range(36))),
    "full reply, negative values and no phase data": frames.build_reply(
        2, block(p=-12345678, q=-1, u=65535, i=0xFFFFFFFF, f=4999, period=20976, active=-5, reactive=-32768,
                 phase_u=0xFFFF, phase_i=0xFFFF)),
    "full reply, phases behind and a power factor of almost -0": frames.build_reply(
        1, block(p=-1, q=10_000_000, u=230, i=5, f=5050, period=20764, phase_u=20000, phase_i=10383)),
    "full reply, nothing at all": frames.build_reply(1, block()),
    "full reply, a sag on AB": frames.build_reply(
        1, block(u=10000, f=5000, period=20972, event=event(851000000, 0b10001, 50, 7000))),
    "full reply, an event word of no one kind or phase": frames.build_reply(
        2, block(f=6000, event=event(0, 0b111011, 1, 0))),
}
TEXTS = {
    "a line of the exchange log": "1 (12:00:00.123) Send: " + frames.hex_text(frames.build_reply(1, FULL_50HZ)),
    "hex without blanks": frames.build_request(7, 2, 12345).hex(),
    "bad CRC": frames.hex_text(frames.build_reply(1)[:-1] + b"\x00"),
    "length byte against the size": "01 00 00 19 26 93 91",
    "length byte of no frame": frames.hex_text(frames.add_crc(b"\x01\x00\x00\x19\x03\xAA")),
    "another function code": frames.hex_text(frames.add_crc(b"\x01\x00\x00\x99\x02")),
    "too short": "01 00 00 19 02",
    "a reply behind a marker": "00 " + frames.hex_text(frames.build_reply(1)),
    "odd digits": "01 00 0",
    "not hex": "01 0g",
    "no bytes": "Send:",
}


@pytest.mark.parametrize("name", list(FRAMES) + list(TEXTS))
def test_frames_read_as_talven_master_reads_them(talven_master, name):
    text = frames.hex_text(FRAMES[name]) if name in FRAMES else TEXTS[name]
    expected, decoded = cpp_decode(talven_master, text)
    assert frames.describe_frame_text(text) == (expected, decoded)
    if name in FRAMES:
        assert decoded, expected


def test_named_values_of_a_full_reply_are_those_of_talven_master(talven_master):
    raw = FRAMES["full reply, a sag on AB"]
    lines, decoded = cpp_decode(talven_master, frames.hex_text(raw))
    assert decoded and lines[0] == "reply from address 1: full"
    values = named_values(lines)
    reply = frames.decode_frame(raw)
    data = reply.block
    assert (data.p_w, data.q_var, data.u_v, data.i_a, data.f_hz) == (0.0, 0.0, 10000.0, 0.0, 50.0)
    assert values["U"] == "10000 V" and values["F"] == "50.00 Hz"
    assert values["period"] == f"{data.period_ticks} ticks ({data.period_hz:.3f} Hz)"
    assert values["φU"] == "0.00°" and data.phase_u_deg == 0.0
    assert values["cos φ"] == "no data" and data.power_factor is None
    happened = data.event
    assert (happened.kind, happened.phase, happened.duration_periods, happened.extremum_v) == ("sag", "AB", 50, 7000)
    assert happened.request_seconds == 851000000
    assert values["event"] == (f"request time {happened.request_time:%Y-%m-%d %H:%M:%S} (851000000 s), phase AB, sag, "
                               f"duration 50 periods, extremum 7000 V")


def test_requests_built_here_are_read_back_by_talven_master(talven_master):
    for address, status, seconds, long_form, full in [(1, 3, 0, False, False), (2, 1, 851000000, True, True),
                                                      (0xFFFFFF, 2, 0xFFFFFFFF, False, True)]:
        raw = frames.build_request(address, status, seconds, long_form, full)
        assert len(raw) == (20 if long_form else 12) + full
        lines, decoded = cpp_decode(talven_master, frames.hex_text(raw))
        assert decoded and lines[0] == f"request to address {address}"
        values = named_values(lines)
        assert values["GPS"] == ("yes" if status & 1 else "no") and values["RTC"] == ("yes" if status & 2 else "no")
        assert values["time"].endswith(f"({seconds} s since 2000-01-01)")
        assert values["form"] == ("long (20 bytes)" if long_form else "short (12 bytes)")
        assert ("reply" in values) == full
        assert frames.decode_frame(raw) == frames.Request(address, status, seconds, long_form, markers=int(full))


def test_crc_is_modbus_low_byte_first():
    # The request the README's examples send: address 1, both status bits, device time 0.
    assert frames.build_request(1, 3, 0) == bytes.fromhex("01 00 00 19 07 03 00 00 00 00 EC B4")
    assert frames.crc(b"123456789") == bytes((0x37, 0x4B))  # the check value 0x4B37 of CRC-16/MODBUS
