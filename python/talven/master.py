"""A small master for tests: it opens the master's end of a module's line (a serial device or the path a bench's
pseudo-terminal gives) raw at 57600 baud, 8N1, sends requests and judges each reply as ``talven_master poll``
does: by its length (of the kind asked for), its CRC, its function code and its address, in that order."""

from __future__ import annotations

import errno
import os
import select
import termios
import time
from dataclasses import dataclass
from typing import Optional

from talven import frames

REPLY_TIMEOUT_ENV = "TALVEN_REPLY_TIMEOUT"
DEFAULT_TIMEOUT = 0.2

# The words of the failures, as the JSON of talven_master poll names them.
TIMEOUT = "timeout"
GAP = "gap"
CRC_ERROR = "crc_error"
WRONG_ADDRESS = "wrong_address"
WRONG_LENGTH = "wrong_length"
WRONG_FUNCTION = "wrong_function"


@dataclass(frozen=True)
class Outcome:
    """One exchange as the master judged it: kind is "short" or "full" for a valid reply, otherwise the failure
    ("timeout", "gap", "crc_error", "wrong_address", "wrong_length", "wrong_function") with detail saying what
    was received or expected."""
    kind: str
    request: bytes
    full_asked: bool
    received: bytes  # every byte that came back, including any after the frame
    reply: Optional[frames.Reply] = None
    detail: str = ""
    reply_ms: float = 0.0  # from the request written to the reply's last byte, or to the failure

    @property
    def ok(self) -> bool:
        return self.reply is not None

    @property
    def block(self) -> Optional[frames.Block]:
        """The data block of a full reply; None for a short reply or a failure."""
        return self.reply.block if self.reply is not None else None

    def __str__(self) -> str:
        if self.reply is not None:
            return "\n".join(self.reply.describe())
        return f"{self.kind}: {self.detail}"


def check_reply(frame: bytes, address: int, full_expected: bool) -> tuple[str, Optional[frames.Reply], str]:
    """Judges a complete frame against the request it answers: the length of the kind asked for, the CRC, the
    function code, the address (a corrupted frame's address means nothing). Gives (kind, reply, detail)."""
    expected = frames.FULL_REPLY_LENGTH if full_expected else frames.SHORT_REPLY_LENGTH
    if len(frame) <= 4 or frame[4] != expected:
        return (WRONG_LENGTH, None,
                f"expected a {'full' if full_expected else 'short'} reply, received {frames.hex_text(frame)}")
    if not frames.crc_ok(frame):
        return CRC_ERROR, None, f"received {frames.hex_text(frame)}"
    if frame[3] != frames.FUNCTION_CODE:
        return WRONG_FUNCTION, None, f"received {frames.hex_text(frame)}"
    sender = int.from_bytes(frame[:3], "little")
    if sender != address:
        return WRONG_ADDRESS, None, f"reply from address {sender}, expected {address}"
    reply = frames.decode_reply(frame)
    return ("full" if reply.full else "short"), reply, ""


def reply_complete(received: bytes) -> bool:
    """The reply is complete when the count its length byte gives has arrived, or as soon as its length byte is
    one no reply has (nothing more would make a valid reply of it)."""
    if len(received) <= 4:
        return False
    length = received[4]
    if length not in (frames.SHORT_REPLY_LENGTH, frames.FULL_REPLY_LENGTH):
        return True
    return len(received) >= length + frames.FRAME_OVER_LENGTH


def reply_frame(received: bytes) -> bytes:
    """The complete frame, without whatever came after it."""
    if len(received) <= 4:
        return received
    return received[:received[4] + frames.FRAME_OVER_LENGTH]


class Master:
    """The master on one line, asking one module at a time.

        with talven.Master(bench.master_path(1), address=1) as master:
            outcome = master.ask(full=True)
            assert outcome.kind == "full", outcome
            print(outcome.block.p_w)

    timeout (seconds; $TALVEN_REPLY_TIMEOUT when set, else 0.2 as talven_master's default) is how long a reply
    may take from its request to its last byte: a slow machine, or a bench built with sanitizers, sets the variable
    once for a whole suite; inter_byte (seconds, off unless given) breaks a reply off when a byte does not follow the one before it
    within that time. status carries the GPS (bit 0) and RTC (bit 1) bits of each request."""

    def __init__(self, path: str, address: int = 1, *, timeout: Optional[float] = None,
                 inter_byte: Optional[float] = None,
                 status: int = frames.STATUS_GPS | frames.STATUS_RTC, long_form: bool = False):
        self.path = path
        self.address = address
        self.timeout = float(os.environ.get(REPLY_TIMEOUT_ENV, DEFAULT_TIMEOUT)) if timeout is None else timeout
        self.inter_byte = inter_byte
        self.status = status
        self.long_form = long_form
        self.fd: Optional[int] = None
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            _set_raw_57600(fd)
            termios.tcflush(fd, termios.TCIOFLUSH)
        except BaseException:
            os.close(fd)
            raise
        self.fd = fd

    def close(self) -> None:
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self) -> "Master":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        self.close()

    def fileno(self) -> int:
        if self.fd is None:
            raise ValueError(f"the line {self.path} is closed")
        return self.fd

    # --- bytes on the line -----------------------------------------------------------------------------------------

    def write(self, data: bytes) -> None:
        """Writes all the bytes, waiting for room as long as it takes (at most 1 s)."""
        fd = self.fileno()
        view = memoryview(bytes(data))
        deadline = time.monotonic() + 1.0
        while view:
            try:
                view = view[os.write(fd, view):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise TimeoutError(f"the line {self.path} took no bytes for 1 s")
                select.select([], [fd], [], 0.05)

    def read(self, timeout: float, limit: int = 4096) -> bytes:
        """Whatever arrives within timeout seconds of the first wait: the first bytes read, or b"" at the time-out."""
        fd = self.fileno()
        readable, _, _ = select.select([fd], [], [], max(timeout, 0.0))
        if not readable:
            return b""
        return self._read_available(limit)

    def drain(self) -> bytes:
        """Takes every byte left on the line from before, as a master drops them ahead of its next request."""
        dropped = b""
        while True:
            more = self._read_available(4096)
            if not more:
                return dropped
            dropped += more

    def _read_available(self, limit: int) -> bytes:
        try:
            return os.read(self.fileno(), limit)
        except BlockingIOError:
            return b""
        except OSError as error:
            if error.errno == errno.EIO:  # the other end of a pseudo-terminal is gone
                return b""
            raise

    # --- exchanges -------------------------------------------------------------------------------------------------

    def request_bytes(self, full: bool = False, *, device_seconds: Optional[int] = None,
                      status: Optional[int] = None, long_form: Optional[bool] = None,
                      address: Optional[int] = None) -> bytes:
        """The bytes ask() would send: the request, with the full-reply marker ahead of it when full."""
        return frames.build_request(self.address if address is None else address,
                                    self.status if status is None else status, device_seconds,
                                    self.long_form if long_form is None else long_form, full=full)

    def ask(self, full: bool = False, *, device_seconds: Optional[int] = None, status: Optional[int] = None,
            long_form: Optional[bool] = None, address: Optional[int] = None,
            timeout: Optional[float] = None) -> Outcome:
        """Sends one request (a full one with the marker ahead of it when full) after dropping what the line held,
        and waits for the reply: the outcome says what came back, decoded, or why it is no valid reply. The reply
        is judged against this master's address unless another is given."""
        address = self.address if address is None else address
        request = self.request_bytes(full, device_seconds=device_seconds, status=status, long_form=long_form,
                                     address=address)
        self.drain()
        self.write(request)
        return self.receive(full, address=address, request=request, timeout=timeout)

    def receive(self, full: bool, *, address: Optional[int] = None, request: bytes = b"",
                timeout: Optional[float] = None) -> Outcome:
        """Waits for the reply to a request already sent and judges it as ask() does."""
        address = self.address if address is None else address
        timeout = self.timeout if timeout is None else timeout
        started = time.monotonic()
        deadline = started + timeout
        received = b""
        last_byte = started

        def outcome(kind, reply=None, detail=""):
            return Outcome(kind=kind, request=request, full_asked=full, received=received, reply=reply,
                           detail=detail, reply_ms=(time.monotonic() - started) * 1000.0)

        while not reply_complete(received):
            now = time.monotonic()
            wait = deadline - now
            if received and self.inter_byte is not None:
                wait = min(wait, last_byte + self.inter_byte - now)
            if wait <= 0:
                if received and self.inter_byte is not None and now < deadline:
                    gap_ms = round(self.inter_byte * 1000)
                    return outcome(GAP, detail=f"no byte for {gap_ms} ms after {len(received)} bytes "
                                               f"{frames.hex_text(received)}")
                return outcome(TIMEOUT, detail="no reply" if not received
                               else f"incomplete reply {frames.hex_text(received)}")
            more = self.read(wait)
            if more:
                received += more
                last_byte = time.monotonic()
        kind, reply, detail = check_reply(reply_frame(received), address, full)
        return outcome(kind, reply, detail)


def _set_raw_57600(fd: int) -> None:
    """Raw 8N1 at 57600 baud: no echo, no line editing, no translation of bytes, no flow control, reads that
    return at once (the master waits with select)."""
    attributes = termios.tcgetattr(fd)
    attributes[0] = 0  # iflag
    attributes[1] = 0  # oflag
    attributes[2] = termios.CS8 | termios.CREAD | termios.CLOCAL  # cflag: 8 data bits, no parity, 1 stop bit
    attributes[3] = 0  # lflag
    attributes[4] = termios.B57600  # ispeed
    attributes[5] = termios.B57600  # ospeed
    attributes[6][termios.VMIN] = 0
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attributes)
