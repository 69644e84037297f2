"""What the browser tests share: the program without a window on two pseudo-terminals with its control interface
on a free port, a master on module 1's line (this process writes request frames and reads the replies), and a
headless Chromium driven by Selenium that opens the page."""
import json
import os
import socket
import struct
import subprocess
import tempfile
import termios
import time
import tty
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

FULL_REPLY_MARKER = b"\x00"
FUNCTION = 0x19


def crc16(data):
    """CRC-16/MODBUS, low byte first on the line."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def request(address, status=0x03, device_seconds=0, full=False):
    body = address.to_bytes(3, "little") + bytes([FUNCTION, 7, status]) + device_seconds.to_bytes(4, "little")
    frame = body + crc16(body).to_bytes(2, "little")
    return FULL_REPLY_MARKER + frame if full else frame


def decode_full_reply(frame):
    """The data block of a 43-byte full reply: the values in engineering units and the event record, if any."""
    if len(frame) != 43 or frame[4] != 0x26 or crc16(frame[:-2]) != int.from_bytes(frame[-2:], "little"):
        raise AssertionError("not a full reply: %s" % frame.hex(" "))
    block = frame[5:41]
    p, q = struct.unpack_from("<ii", block, 0)
    (u,) = struct.unpack_from("<H", block, 8)
    (i,) = struct.unpack_from("<I", block, 10)
    (f,) = struct.unpack_from("<H", block, 14)
    active, reactive = struct.unpack_from("<hh", block, 18)
    word, duration, extremum = struct.unpack_from("<HHH", block, 30)
    event = None if not any(block[26:]) else {"word": word, "duration": duration, "extremum": extremum}
    return {"p": p / 10, "q": q / 10, "u": u, "i": i / 10000, "f": f / 100, "active_pulses": active,
            "reactive_pulses": reactive, "event": event}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def raw(fd):
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attributes)


class Line:
    """The master's end of a module's pseudo-terminal."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        raw(self.slave)
        raw(self.master)
        self.device = os.ttyname(self.slave)
        os.set_blocking(self.master, False)

    def drain(self):
        try:
            while os.read(self.master, 4096):
                pass
        except BlockingIOError:
            pass

    def ask(self, frame, size, timeout=2.0):
        """Writes a request and reads a reply of `size` bytes."""
        self.drain()
        os.write(self.master, frame)
        got = b""
        deadline = time.monotonic() + timeout
        while len(got) < size and time.monotonic() < deadline:
            try:
                got += os.read(self.master, size - len(got))
            except BlockingIOError:
                time.sleep(0.005)
        if len(got) < size:
            raise AssertionError("the module gave %d of %d bytes: %s" % (len(got), size, got.hex(" ")))
        return got

    def full_reply(self, address=1):
        return decode_full_reply(self.ask(request(address, full=True), 43))

    def short_reply(self, address=1):
        return self.ask(request(address), 7)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Bench:
    """The program without a window on two pseudo-terminals, its control interface on a free port."""

    def __init__(self, headless, address="127.0.0.1", token=None):
        self.lines = [Line(), Line()]
        self.port = free_port()
        self.home = tempfile.TemporaryDirectory()
        self.token = token
        command = [headless, "--port1", self.lines[0].device, "--port2", self.lines[1].device, "--control",
                   "%s:%d" % (address, self.port)]
        if token:
            command += ["--control-token", token]
        environment = dict(os.environ, XDG_CONFIG_HOME=self.home.name, LC_ALL="C.UTF-8")
        self.program = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        env=environment)
        deadline = time.monotonic() + 20
        while True:
            line = self.program.stdout.readline()
            if line.startswith("control: "):
                break
            if not line or time.monotonic() > deadline:
                raise AssertionError("the program did not get ready: %r %s" % (line, self.program.stderr.read()))
        self.url = "http://127.0.0.1:%d/" % self.port

    def api(self, method, path, body=None, headers=None):
        """An answer of the control interface: (status, JSON body)."""
        data = None if body is None else json.dumps(body).encode()
        all_headers = dict(headers or {})
        if self.token:
            all_headers.setdefault("Authorization", "Bearer " + self.token)
        req = urllib.request.Request(self.url + "api/v1/" + path, data=data, method=method, headers=all_headers)
        try:
            with urllib.request.urlopen(req, timeout=5) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"{}")

    def close(self):
        self.program.terminate()
        try:
            self.program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.program.kill()
            self.program.wait()
        for line in self.lines:
            line.close()
        self.home.cleanup()


def browser():
    """Debian's Chromium, headless, with its console kept for the test."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1600,1400", "--lang=ru"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def wait_for(driver, condition, timeout=10, message=""):
    return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition(d), message)


def open_page(driver, bench):
    driver.get(bench.url)
    wait_for(driver, lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "1",
             message="the page never showed a state")


def type_into(driver, element_id, text):
    """Replaces the field's text as an operator does: select all, delete, type. Each key is an input event the page
    sees, and the field keeps the focus throughout; a clear() would empty it unseen, so that a state pushed meanwhile
    could fill it again before the typing."""
    field = driver.find_element(By.ID, element_id)
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.DELETE)
    field.send_keys(text)
