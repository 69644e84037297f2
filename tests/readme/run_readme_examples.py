#!/usr/bin/env python3
"""The README's control examples, run as they stand against the program without a window: the curl block of
"The control interface" as one shell script, then the Python test, while this script plays a master polling
module 1 on a pseudo-terminal."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

# A short request to module 1 (address 1, both status bits, device time 0), as a master sends it.
REQUEST_MODULE_1 = bytes.fromhex("01 00 00 19 07 03 00 00 00 00 EC B4")
CONTROL_LINE = "control: http://127.0.0.1:8080/api/v1"


def curl_block(readme):
    """The first indented block after the heading "### The control interface": its curl examples."""
    lines = readme.split("### The control interface", 1)[1].splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block) + "\n"


def python_block(readme):
    match = re.search(r"```python\n(.*?)```", readme, re.S)
    if not match:
        sys.exit("the README has no Python test")
    return match.group(1)


class Master(threading.Thread):
    """Asks module 1 every 100 ms on its line and reads whatever comes back."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.stop = threading.Event()

    def run(self):
        os.set_blocking(self.fd, False)
        while not self.stop.wait(0.1):
            try:
                os.read(self.fd, 4096)
            except BlockingIOError:
                pass
            os.write(self.fd, REQUEST_MODULE_1)


def raw(fd):
    import termios
    import tty
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attributes)


def json_answers(text):
    decoder = json.JSONDecoder()
    answers, at = [], 0
    text = text.strip()
    while at < len(text):
        answer, end = decoder.raw_decode(text, at)
        answers.append(answer)
        at = end
        while at < len(text) and text[at].isspace():
            at += 1
    return answers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--headless", required=True)
    options = parser.parse_args()
    with open(options.readme, encoding="utf-8") as file:
        readme = file.read()
    curls = curl_block(readme)
    test = python_block(readme)
    commands = len(re.findall(r"^curl ", curls, re.M))
    if commands < 5:
        sys.exit("found only %d curl examples in the README:\n%s" % (commands, curls))

    lines = []
    for _ in range(2):
        master_fd, slave_fd = os.openpty()
        raw(slave_fd)
        lines.append((master_fd, slave_fd, os.ttyname(slave_fd)))
    with tempfile.TemporaryDirectory() as home:
        environment = dict(os.environ, XDG_CONFIG_HOME=home, LC_ALL="C.UTF-8")
        program = subprocess.Popen([options.headless, "--port1", lines[0][2], "--port2", lines[1][2], "--control",
                                    "8080"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=environment)
        try:
            deadline = time.monotonic() + 20
            while True:
                line = program.stdout.readline()
                if CONTROL_LINE in line:
                    break
                if not line or time.monotonic() > deadline:
                    sys.exit("the program never said where it listens: %r %s" % (line, program.stderr.read()))
            master = Master(lines[0][0])
            master.start()

            shell = subprocess.run(["bash", "-euo", "pipefail", "-c", curls], capture_output=True, text=True,
                                   timeout=60)
            if shell.returncode != 0:
                sys.exit("the curl examples failed (%d): %s" % (shell.returncode, shell.stderr))
            answers = json_answers(shell.stdout)
            if len(answers) != commands:
                sys.exit("%d curl examples gave %d answers:\n%s" % (commands, len(answers), shell.stdout))
            refused = [answer["error"] for answer in answers if answer.get("error")]
            # The program without a window started its modules itself: its start is refused, as the README says.
            if len(refused) != 1 or "running already" not in refused[0]:
                sys.exit("expected only the start to be refused, got: %s" % refused)

            start = subprocess.run(["curl", "-s", "-X", "POST", "localhost:8080/api/v1/start"], capture_output=True,
                                   text=True, timeout=30)
            if json.loads(start.stdout).get("running") is not True:
                sys.exit("the modules did not start again after the examples' stop: %s" % start.stdout)
            with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as file:
                file.write(test)
            result = subprocess.run([sys.executable, file.name], capture_output=True, text=True, timeout=60)
            os.unlink(file.name)
            if result.returncode != 0:
                sys.exit("the README's Python test failed: %s" % result.stderr)
            master.stop.set()
        finally:
            program.terminate()
            program.wait(timeout=20)
    print("%d curl examples and the Python test ran as the README gives them" % commands)


if __name__ == "__main__":
    main()
