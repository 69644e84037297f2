"""The frames of the link, from the master's side: requests built as a master sends them, replies judged and read
back in engineering units, with the same names, units and words as ``talven_master decode`` prints.

A request is the module address (3 bytes, low byte first), the function code 0x19, the length byte (7, or 15 for
the 20-byte form with eight further bytes 01..08), the status byte (bit 0 GPS, bit 1 RTC), the device time (4
bytes, seconds since 2000-01-01 00:00:00 of the local clock) and the CRC-16/MODBUS, low byte first: 12 or 20
bytes. A 00 byte ahead of it asks for a full reply. A short reply is 7 bytes (length byte 02), a full one 43
(length byte 26) with a 36-byte data block.
"""

from __future__ import annotations

import datetime as _dt
import math
from dataclasses import dataclass, field
from typing import Optional, Union

FUNCTION_CODE = 0x19
SHORT_REQUEST_LENGTH = 7
LONG_REQUEST_LENGTH = 15
SHORT_REPLY_LENGTH = 0x02
FULL_REPLY_LENGTH = 0x26
FRAME_OVER_LENGTH = 5  # a frame is its length byte plus 5 bytes long
SHORT_REPLY_SIZE = SHORT_REPLY_LENGTH + FRAME_OVER_LENGTH  # 7
FULL_REPLY_SIZE = FULL_REPLY_LENGTH + FRAME_OVER_LENGTH  # 43
DATA_BLOCK_SIZE = 36
FULL_REPLY_MARKER = b"\x00"
STATUS_GPS = 0x01
STATUS_RTC = 0x02

# The clock that times the module's phases runs at 2^20 Hz.
PHASE_CLOCK_HZ = 1048576.0
_NO_PHASE_DATA = 0xFFFF
_DEVICE_EPOCH = _dt.datetime(2000, 1, 1)
_PHASES = {0: "AB", 1: "BC"}
_KINDS = {0: "outage", 1: "sag", 2: "overvoltage"}


class FrameError(ValueError):
    """A frame that is not a valid one; the text says why, in the words ``talven_master decode`` uses."""


def _crc16(data: bytes) -> int:
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def crc(data: bytes) -> bytes:
    """The CRC-16/MODBUS of the bytes as it goes on the line: low byte first."""
    value = _crc16(bytes(data))
    return bytes((value & 0xFF, value >> 8))


def add_crc(data: bytes) -> bytes:
    return bytes(data) + crc(data)


def crc_ok(frame: bytes) -> bool:
    """True when the last two bytes are the CRC of the bytes before them; shorter than 2 is never valid."""
    return len(frame) >= 2 and frame[-2:] == crc(frame[:-2])


def hex_text(data: bytes) -> str:
    """'0A FF 00': upper-case pairs, one blank between bytes, as the exchange log writes them."""
    return " ".join(f"{byte:02X}" for byte in data)


def device_seconds_now() -> int:
    """Whole seconds since 2000-01-01 00:00:00 of the local clock, as a master's request carries them."""
    now = _dt.datetime.now()
    seconds = int((now - _DEVICE_EPOCH).total_seconds())
    return min(max(seconds, 0), 0xFFFFFFFF)


def device_time(seconds: int) -> _dt.datetime:
    """The device time a request or an event carries, as a local time."""
    return _DEVICE_EPOCH + _dt.timedelta(seconds=seconds)


def build_request(address: int, status: int = STATUS_GPS | STATUS_RTC, device_seconds: Optional[int] = None,
                  long_form: bool = False, full: bool = False) -> bytes:
    """A request as a master sends it; with full, the full-reply marker goes ahead of it."""
    if not 0 <= address <= 0xFFFFFF:
        raise ValueError(f"the address {address} does not fit in 3 bytes")
    if device_seconds is None:
        device_seconds = device_seconds_now()
    body = address.to_bytes(3, "little") + bytes((FUNCTION_CODE,
                                                  LONG_REQUEST_LENGTH if long_form else SHORT_REQUEST_LENGTH,
                                                  status & 0xFF))
    body += (device_seconds & 0xFFFFFFFF).to_bytes(4, "little")
    if long_form:
        body += bytes(range(1, 9))
    request = add_crc(body)
    return FULL_REPLY_MARKER + request if full else request


def build_reply(address: int, block: Optional[bytes] = None) -> bytes:
    """A reply as a module sends it: short without a block, full with its 36 bytes."""
    if block is None:
        return add_crc(address.to_bytes(3, "little") + bytes((FUNCTION_CODE, SHORT_REPLY_LENGTH)))
    if len(block) != DATA_BLOCK_SIZE:
        raise ValueError(f"a data block has {DATA_BLOCK_SIZE} bytes, not {len(block)}")
    return add_crc(address.to_bytes(3, "little") + bytes((FUNCTION_CODE, FULL_REPLY_LENGTH)) + bytes(block))


@dataclass(frozen=True)
class Request:
    address: int
    status: int
    device_seconds: int
    long_form: bool = False
    markers: int = 0  # full-reply markers (00) ahead of it

    @property
    def gps(self) -> bool:
        return bool(self.status & STATUS_GPS)

    @property
    def rtc(self) -> bool:
        return bool(self.status & STATUS_RTC)

    @property
    def device_time(self) -> _dt.datetime:
        return device_time(self.device_seconds)

    def describe(self) -> list[str]:
        """The lines ``talven_master decode`` prints for this request."""
        lines = [f"request to address {self.address}",
                 _field("GPS", "yes" if self.gps else "no"),
                 _field("RTC", "yes" if self.rtc else "no"),
                 _field("time", f"{_date_time_text(self.device_time)} ({self.device_seconds} s since 2000-01-01)"),
                 _field("form", "long (20 bytes)" if self.long_form else "short (12 bytes)")]
        if self.markers > 0:
            lines.append(_field("reply", f"full asked for by {self.markers} marker byte(s) 00 ahead"))
        return lines


@dataclass(frozen=True)
class Event:
    """The event record of a full reply, with the device time of the request it answered."""
    request_seconds: int
    word: int
    phase: Optional[str]  # "AB" (module 1), "BC" (module 2); None when the word has not exactly one phase bit
    kind: Optional[str]  # "outage", "sag", "overvoltage"; None when the word has not exactly one kind bit
    duration_periods: int
    extremum_v: int

    @property
    def request_time(self) -> _dt.datetime:
        return device_time(self.request_seconds)

    def describe(self) -> str:
        return (f"request time {_date_time_text(self.request_time)} ({self.request_seconds} s), "
                f"phase {self.phase or 'unknown'}, {self.kind or 'unknown'}, duration {self.duration_periods} periods, "
                f"extremum {self.extremum_v} V")


@dataclass(frozen=True)
class Block:
    """The 36 bytes of a full reply in engineering units: P in W, Q in var, the module's own line voltage in V
    (module 1 Uab, module 2 Ucb) and current in A (Ia, Ic), F in Hz, the period in ticks of the 2^20 Hz clock and
    the frequency it stands for, the signed pulses since the last full reply, the phases in degrees (None: no
    data), the power factor (None when P and Q are both 0) and the event (None when there is none)."""
    p_w: float
    q_var: float
    u_v: float
    i_a: float
    f_hz: float
    period_ticks: int
    period_hz: float
    active_pulses: int
    reactive_pulses: int
    phase_u_deg: Optional[float]
    phase_i_deg: Optional[float]
    event: Optional[Event]

    @property
    def power_factor(self) -> Optional[float]:
        apparent = math.hypot(self.p_w, self.q_var)
        return None if apparent == 0 else self.p_w / apparent

    def describe(self) -> list[str]:
        """The lines ``talven_master decode`` prints for the block, below the reply's first line."""
        power_factor = self.power_factor
        return [_field("P", f"{self.p_w:.1f} W"),
                _field("Q", f"{self.q_var:.1f} var"),
                _field("U", f"{self.u_v:.0f} V"),
                _field("I", f"{self.i_a:.4f} A"),
                _field("F", f"{self.f_hz:.2f} Hz"),
                _field("period", f"{self.period_ticks} ticks ({self.period_hz:.3f} Hz)"),
                _field("pulses", f"active {_signed(self.active_pulses)}, reactive {_signed(self.reactive_pulses)}"),
                _field("φU", _degrees_or_no_data(self.phase_u_deg)),
                _field("φI", _degrees_or_no_data(self.phase_i_deg)),
                _field("cos φ", "no data" if power_factor is None else f"{power_factor:.3f}"),
                _field("event", self.event.describe() if self.event else "none")]


@dataclass(frozen=True)
class Reply:
    address: int
    block: Optional[Block] = None  # None for a short reply
    raw: bytes = field(default=b"", repr=False, compare=False)

    @property
    def full(self) -> bool:
        return self.block is not None

    def describe(self) -> list[str]:
        """The lines ``talven_master decode`` prints for this reply."""
        if self.block is None:
            return [f"reply from address {self.address}: short"]
        return [f"reply from address {self.address}: full"] + self.block.describe()


Frame = Union[Request, Reply]


def phase_period_ticks(f_hz: float) -> float:
    """The period, in ticks, against which the module counted its phases (2^20 Hz over the frequency, rounded half
    to even as the module rounds it); 0 for a zero frequency."""
    return float(round(PHASE_CLOCK_HZ / f_hz)) if f_hz > 0 else 0.0


def phase_degrees(ticks: int, period_ticks: float) -> Optional[float]:
    """Phase ticks into a period as degrees above -180 up to 180; None for FFFF or a zero period."""
    if ticks == _NO_PHASE_DATA or period_ticks <= 0:
        return None
    degrees = 360.0 * ticks / period_ticks
    return degrees - 360 if degrees > 180 else degrees


def _unsigned(data: bytes, offset: int, size: int) -> int:
    return int.from_bytes(data[offset:offset + size], "little") if offset + size <= len(data) else 0


def _signed(value: int) -> str:
    return f"+{value}" if value >= 0 else str(value)


def _as_signed(value: int, bits: int) -> int:
    return value - (1 << bits) if value >= 1 << (bits - 1) else value


def _single_bit(word: int, first: int, count: int) -> Optional[int]:
    bits = (word >> first) & ((1 << count) - 1)
    if bin(bits).count("1") != 1:
        return None
    return bits.bit_length() - 1


def decode_block(block: bytes) -> Block:
    """The data block in units; a shorter block reads as if filled with zeros."""
    block = bytes(block)
    f_hz = _unsigned(block, 14, 2) / 100.0
    period_ticks = _unsigned(block, 16, 2)
    phase_period = phase_period_ticks(f_hz)
    event = None
    if len(block) >= DATA_BLOCK_SIZE and any(block[26:]):
        word = _unsigned(block, 30, 2)
        phase = _single_bit(word, 0, 2)
        kind = _single_bit(word, 3, 3)
        event = Event(request_seconds=_unsigned(block, 26, 4), word=word,
                      phase=None if phase is None else _PHASES[phase], kind=None if kind is None else _KINDS[kind],
                      duration_periods=_unsigned(block, 32, 2), extremum_v=_unsigned(block, 34, 2))
    return Block(p_w=_as_signed(_unsigned(block, 0, 4), 32) / 10.0,
                 q_var=_as_signed(_unsigned(block, 4, 4), 32) / 10.0,
                 u_v=float(_unsigned(block, 8, 2)),
                 i_a=_unsigned(block, 10, 4) / 10000.0,
                 f_hz=f_hz,
                 period_ticks=period_ticks,
                 period_hz=0.0 if period_ticks == 0 else PHASE_CLOCK_HZ / period_ticks,
                 active_pulses=_as_signed(_unsigned(block, 18, 2), 16),
                 reactive_pulses=_as_signed(_unsigned(block, 20, 2), 16),
                 phase_u_deg=phase_degrees(_unsigned(block, 22, 2), phase_period),
                 phase_i_deg=phase_degrees(_unsigned(block, 24, 2), phase_period),
                 event=event)


def _frame_problem(frame: bytes) -> str:
    """What every frame shares: a head, a length byte that matches the size, the function code and the CRC."""
    if len(frame) < SHORT_REPLY_SIZE:
        return f"too short: {len(frame)} bytes, a frame has at least {SHORT_REPLY_SIZE}"
    length = frame[4]
    if len(frame) != length + FRAME_OVER_LENGTH:
        return (f"length byte {length:02X} makes a frame of {length + FRAME_OVER_LENGTH} bytes, "
                f"this one has {len(frame)}")
    if frame[3] != FUNCTION_CODE:
        return f"function code {frame[3]:02X}, not 19"
    if not crc_ok(frame):
        return f"CRC {hex_text(frame[-2:])} should be {hex_text(crc(frame[:-2]))}"
    return ""


def decode_request(frame: bytes, markers: int = 0) -> Request:
    frame = bytes(frame)
    problem = _frame_problem(frame)
    if problem:
        raise FrameError(problem)
    if frame[4] not in (SHORT_REQUEST_LENGTH, LONG_REQUEST_LENGTH):
        raise FrameError(f"length byte {frame[4]:02X} is not that of a request (07 or 0F)")
    return Request(address=_unsigned(frame, 0, 3), status=frame[5], device_seconds=_unsigned(frame, 6, 4),
                   long_form=frame[4] == LONG_REQUEST_LENGTH, markers=markers)


def decode_reply(frame: bytes) -> Reply:
    frame = bytes(frame)
    problem = _frame_problem(frame)
    if problem:
        raise FrameError(problem)
    if frame[4] not in (SHORT_REPLY_LENGTH, FULL_REPLY_LENGTH):
        raise FrameError(f"length byte {frame[4]:02X} is not that of a reply (02 or 26)")
    block = decode_block(frame[5:5 + DATA_BLOCK_SIZE]) if frame[4] == FULL_REPLY_LENGTH else None
    return Reply(address=_unsigned(frame, 0, 3), block=block, raw=frame)


def decode_frame(frame: bytes) -> Frame:
    """A request or a reply, told apart by the length byte. Full-reply markers (00) ahead of a request are
    counted; a reply behind them stays refused. Raises FrameError with the reason."""
    frame = bytes(frame)
    if not frame:
        raise FrameError("no bytes")
    if not _frame_problem(frame) and frame[4] in (SHORT_REPLY_LENGTH, FULL_REPLY_LENGTH):
        return decode_reply(frame)
    try:
        return decode_request(frame)
    except FrameError as first:
        skip = 1
        while skip < len(frame) and frame[skip - 1] == 0:
            try:
                return decode_request(frame[skip:], markers=skip)
            except FrameError:
                skip += 1
        raise first


def parse_frame_text(text: str) -> bytes:
    """The bytes of a frame written as hex ('01 00 00 19 02 93 91', blanks optional) or as a line of the exchange
    log ('(12:00:00.123) Send: 01 00 00 19 02 93 91')."""
    for caption in ("Receive:", "Send:"):
        at = text.find(caption)
        if at >= 0:
            text = text[at + len(caption):]
            break
    digits = []
    for char in text:
        if char in " \t\n\v\f\r":
            continue
        if char not in "0123456789abcdefABCDEF":
            # The C++ reader meets the first byte of a character's UTF-8 form; shown, it is the replacement mark.
            raise FrameError(f"not a hexadecimal digit: '{char if ord(char) < 128 else chr(0xFFFD)}'")
        digits.append(char)
    if len(digits) % 2:
        raise FrameError("an odd number of hexadecimal digits")
    if not digits:
        raise FrameError("no bytes")
    return bytes.fromhex("".join(digits))


def describe_frame_text(text: str) -> tuple[list[str], bool]:
    """What ``talven_master decode TEXT`` prints, line by line, and whether the frame was decoded."""
    try:
        return decode_frame(parse_frame_text(text)).describe(), True
    except FrameError as error:
        return [f'cannot decode "{text.strip()}": {error}'], False


def _field(name: str, value: str) -> str:
    return "  " + name.ljust(9) + value


def _degrees_or_no_data(degrees: Optional[float]) -> str:
    return "no data" if degrees is None else f"{degrees:.2f}°"


def _date_time_text(value: _dt.datetime) -> str:
    return value.strftime("%Y-%m-%d %H:%M:%S")
