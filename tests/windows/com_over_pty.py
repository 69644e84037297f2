#!/usr/bin/env python3
"""The Windows program without a window answers a master through COM1 and COM2, which the Wine prefix maps to
pseudo-terminals whose other ends this script holds: short replies and full ones (asked for by a 0x00 marker) come
byte for byte as the Linux program sends them, requests holding 0xFF bytes included. Then Ctrl+C (Wine hands the
console program a SIGINT of its own as CTRL_C_EVENT) stops it: its counters printed, exit code 0.

Usage: com_over_pty.py WINE_RUN PROGRAM   (TALVEN_WINE_PREFIX names the prefix)"""
import os
import select
import signal
import subprocess
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
from talven.frames import crc_ok  # noqa: E402  (the package of the tree, not an installed one)

# What the Linux program answers module 1 at its start-up values: (request, short reply, full reply).
EXCHANGES = [
    ("01000019070000000000a8b4", "01000019029391",
     "0100001926f7380d0050a207001027dd8601008813ec5100000000d406000000000000000000000000a738"),
    ("0100001907037fffffffc4e0", "01000019029391",
     "0100001926f7380d0050a207001027dd8601008813ec5100000000d406000000000000000000000000a738"),
    ("01000019070178563412fb09", "01000019029391",
     "0100001926f7380d0050a207001027dd8601008813ec5100000000d406000000000000000000000000a738"),
]
PULSES = slice(5 + 18, 5 + 22)  # the energy pulses counted since the last full reply depend on time
ROUNDS = 20


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def ask(fd, data, size):
    os.write(fd, data)
    got = b""
    deadline = time.monotonic() + 2
    while len(got) < size and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            got += os.read(fd, 256)
    return got


def map_ports(prefix):
    masters = []
    for number in (1, 2):
        master, slave = os.openpty()
        tty.setraw(master)
        tty.setraw(slave)
        link = os.path.join(prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.ttyname(slave), link)
        masters.append((master, slave))
    return masters


def main():
    wine_run, program = sys.argv[1:3]
    ports = map_ports(os.environ["TALVEN_WINE_PREFIX"])
    bench = subprocess.Popen([wine_run, program, "--port1", "COM1", "--port2", "COM2"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        ready = [bench.stdout.readline().decode().strip() for _ in range(2)]
        if ready != ["module 1: COM1, address 1", "module 2: COM2, address 2"]:
            fail("the ready lines were %r; errors: %s" % (ready, bench.stderr.read(2000)))
        master = ports[0][0]
        worst = 0.0
        for _ in range(ROUNDS):
            for request, short, full in EXCHANGES:
                request = bytes.fromhex(request)
                started = time.monotonic()
                got = ask(master, request, 7)
                worst = max(worst, time.monotonic() - started)
                if got != bytes.fromhex(short):
                    fail("short reply to %s: %s, not %s" % (request.hex(), got.hex(), short))
                got = ask(master, b"\x00" + request, 43)
                expected = bytearray.fromhex(full)
                if len(got) != 43 or not crc_ok(got):
                    fail("full reply to %s: %s" % (request.hex(), got.hex()))
                masked = bytearray(got)
                masked[PULSES] = expected[PULSES]
                if masked[:-2] != expected[:-2]:
                    fail("full reply to %s: %s, not %s" % (request.hex(), got.hex(), full))
        print("%d short and %d full replies as on Linux; slowest short reply %.1f ms" %
              (ROUNDS * len(EXCHANGES), ROUNDS * len(EXCHANGES), worst * 1000))
        bench.send_signal(signal.SIGINT)
        out, _ = bench.communicate(timeout=20)
        counted = "module 1: short=%d full=%d " % (ROUNDS * len(EXCHANGES), ROUNDS * len(EXCHANGES))
        if bench.returncode != 0 or counted not in out.decode():
            fail("Ctrl+C ended the program with %s, printing %r" % (bench.returncode, out.decode()[-600:]))
        print("Ctrl+C stopped it with its counters and exit code 0")
    finally:
        bench.terminate()
        try:
            bench.wait(timeout=10)
        except subprocess.TimeoutExpired:
            bench.kill()


if __name__ == "__main__":
    main()
