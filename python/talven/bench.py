"""A bench for tests: the simulator without a window, started on two pseudo-terminals with its control interface
on a free port of the loopback, driven over that interface, and stopped again without leaving a process or a file
behind."""

from __future__ import annotations

import ctypes
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import weakref
from typing import Any, Callable, Iterable, Optional

PROGRAM_NAME = "simulator_talven_headless"
PROGRAM_ENV = "TALVEN_HEADLESS"
TOKEN_ENV = "SIMULATOR_TALVEN_CONTROL_TOKEN"
# Variables of a service manager that belong to this process, not to a bench it starts: a bench seeing them would
# send its lines to the journal and its readiness to the manager of the caller.
_SERVICE_VARIABLES = ("NOTIFY_SOCKET", "JOURNAL_STREAM", "WATCHDOG_USEC", "WATCHDOG_PID", "LISTEN_FDS",
                      "LISTEN_PID", "LISTEN_FDNAMES")
_PR_SET_PDEATHSIG = 1
# The control interface is on this machine: no proxy of the environment (http_proxy) stands between.
_OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class BenchError(Exception):
    """What went wrong with a bench: the program ended or was not ready in time (exit_code and error_output then
    say what it said), or the control interface refused a request (status is the HTTP status and error the
    interface's sentence, e.g. 409 and the sentence of a port that cannot be opened)."""

    def __init__(self, message: str, *, status: Optional[int] = None, error: Optional[str] = None,
                 exit_code: Optional[int] = None, error_output: Optional[str] = None, body: Any = None):
        self.message = message
        self.status = status
        self.error = error
        self.exit_code = exit_code
        self.error_output = error_output
        self.body = body
        text = message
        if error_output:
            text += "\nerror output of the bench:\n" + error_output.rstrip("\n")
        super().__init__(text)


def _wait_query(wait: Optional[float]) -> str:
    """The wait parameter of a log or exchange read, in whole milliseconds; nothing without one."""
    return "" if wait is None else f"&wait={max(0, round(wait * 1000))}"


def find_program(program: Optional[str] = None) -> str:
    """The program to start: the one given, else $TALVEN_HEADLESS, else simulator_talven_headless on the PATH."""
    chosen = program or os.environ.get(PROGRAM_ENV) or shutil.which(PROGRAM_NAME)
    if not chosen:
        raise BenchError(f"{PROGRAM_NAME} is not on the PATH: install the package simulator-talven, or name the "
                         f"program with {PROGRAM_ENV}=PATH")
    found = shutil.which(chosen) if os.sep not in chosen else chosen
    if not found or not os.access(found, os.X_OK):
        raise BenchError(f"the bench program {chosen} does not exist or cannot be run")
    return os.path.abspath(found)


class _Process:
    """What a bench holds of the system: its process and its folder. Kept apart from the Bench so that a finalizer
    (run when the bench is collected, or at the interpreter's exit) can stop them without holding the bench."""

    def __init__(self, folder: str, stop_timeout: float):
        self.folder = folder
        self.stop_timeout = stop_timeout
        self.popen: Optional[subprocess.Popen] = None
        self.exit_code: Optional[int] = None
        self.error_output = ""
        self.output = ""
        self.lock = threading.Lock()

    def read_outputs(self) -> None:
        for name, attribute in (("stderr.txt", "error_output"), ("stdout.txt", "output")):
            try:
                with open(os.path.join(self.folder, name), encoding="utf-8", errors="replace") as stream:
                    setattr(self, attribute, stream.read())
            except OSError:
                pass

    def stop(self) -> None:
        """SIGTERM, SIGKILL after stop_timeout seconds, the process reaped, its outputs kept, the folder removed."""
        with self.lock:
            popen, self.popen = self.popen, None
            if popen is not None:
                if popen.poll() is None:
                    try:
                        popen.send_signal(signal.SIGTERM)
                        popen.wait(self.stop_timeout)
                    except subprocess.TimeoutExpired:
                        popen.kill()
                        popen.wait()
                    except KeyboardInterrupt:
                        popen.kill()
                        popen.wait()
                        raise
                self.exit_code = popen.returncode
            if os.path.isdir(self.folder):
                self.read_outputs()
                shutil.rmtree(self.folder, ignore_errors=True)


def _die_with_parent() -> Optional[Callable[[], None]]:
    """A function for the child, between fork and exec, that has the kernel end the bench when this process ends
    however it ends (SIGKILL included). The kernel tells by the thread that started the child, so only a start on
    the main thread asks for it: a bench started from a worker thread outlives that thread."""
    if threading.current_thread() is not threading.main_thread():
        return None
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        prctl = libc.prctl
    except (OSError, AttributeError):
        return None
    parent = os.getpid()

    def in_child() -> None:
        prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getppid() != parent:  # the parent ended before the call: nothing would tell the kernel any more
            os._exit(1)

    return in_child


class Bench:
    """The simulator without a window with both modules on pseudo-terminals of its own:

        with talven.Bench() as bench:
            bench.set_network({"method": "current", "current": {"i_a": 12.5}})
            with talven.Master(bench.master_path(1), address=1) as master:
                assert master.ask(full=True).block.i_a == 12.5

    The program comes from program, else $TALVEN_HEADLESS, else the PATH. Each module's line is a pseudo-terminal
    whose master's end is master_path(n) (port1/port2 "pty:PATH" or "pty", or a device path, change that); the
    control interface listens on a free port of 127.0.0.1. address1, address2, profile, seed, scenario and log_dir
    are the program's options of those names; extra_args go after them. Without a profile the program's settings
    live in a folder of the bench's own, so a user's settings are never read or touched. Output goes to files in
    that folder (error_output(), output()); quiet=False keeps the exchange lines there too.

    Starting waits at most ready_timeout seconds for the program to say it is ready, and raises BenchError with
    the program's exit code and error output if it ends first or is not ready by then. close() (also the end of a
    with block, the bench being collected, or the interpreter's exit) stops it: SIGTERM, SIGKILL after
    stop_timeout seconds, and its folder is removed."""

    def __init__(self, program: Optional[str] = None, *, port1: Optional[str] = None, port2: Optional[str] = None,
                 address1: Optional[int] = None, address2: Optional[int] = None, profile: Optional[str] = None,
                 seed: Optional[int] = None, scenario: Optional[str] = None, log_dir: Optional[str] = None,
                 quiet: bool = True, token: Optional[str] = None, extra_args: Iterable[str] = (),
                 ready_timeout: float = 30.0, stop_timeout: float = 5.0, request_timeout: float = 10.0,
                 env: Optional[dict] = None):
        self.program = find_program(program)
        self.request_timeout = request_timeout
        self.token = token if token is not None else os.environ.get(TOKEN_ENV) or None
        self.ready: dict = {}
        self.folder = tempfile.mkdtemp(prefix="talven-bench-")
        self._process = _Process(self.folder, stop_timeout)
        self._finalizer = weakref.finalize(self, self._process.stop)
        try:
            self.ready_file = os.path.join(self.folder, "ready.json")
            self.args = [self.program,
                         "--port1", self._port_entry(port1, "m1"),
                         "--port2", self._port_entry(port2, "m2"),
                         "--control", "127.0.0.1:0",
                         "--ready-file", self.ready_file]
            if quiet:
                self.args.append("--quiet")
            for option, value in (("--address1", address1), ("--address2", address2), ("--profile", profile),
                                  ("--seed", seed), ("--scenario", scenario), ("--log-dir", log_dir)):
                if value is not None:
                    self.args += [option, os.fspath(value) if not isinstance(value, int) else str(value)]
            self.args += [str(arg) for arg in extra_args]
            self._start(profile, env, ready_timeout)
        except BaseException:
            self.close()
            raise

    def _port_entry(self, given: Optional[str], link: str) -> str:
        return f"pty:{os.path.join(self.folder, link)}" if given is None else str(given)

    def _start(self, profile: Optional[str], env: Optional[dict], ready_timeout: float) -> None:
        environment = dict(os.environ if env is None else env)
        for name in _SERVICE_VARIABLES:
            environment.pop(name, None)
        if profile is None:
            config = os.path.join(self.folder, "config")
            os.mkdir(config)
            environment["XDG_CONFIG_HOME"] = config
        if self.token:
            environment[TOKEN_ENV] = self.token
        with open(os.path.join(self.folder, "stdout.txt"), "wb") as stdout, \
                open(os.path.join(self.folder, "stderr.txt"), "wb") as stderr:
            self._process.popen = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                                   env=environment, cwd=self.folder, start_new_session=True,
                                                   preexec_fn=_die_with_parent())
        self.pid = self._process.popen.pid
        self.ready = self._wait_ready(ready_timeout)

    def _wait_ready(self, ready_timeout: float) -> dict:
        deadline = time.monotonic() + ready_timeout
        popen = self._process.popen
        while True:
            if os.path.exists(self.ready_file):
                try:
                    with open(self.ready_file, encoding="utf-8") as stream:
                        return json.load(stream)
                except (OSError, ValueError):
                    pass  # not there after all, or not yet whole: look again
            code = popen.poll()
            if code is not None:
                self._process.read_outputs()
                raise BenchError(f"the bench ({' '.join(self.args)}) ended with exit code {code} before it was "
                                 f"ready", exit_code=code, error_output=self._process.error_output)
            if time.monotonic() > deadline:
                self._process.read_outputs()
                raise BenchError(f"the bench ({' '.join(self.args)}) was not ready within {ready_timeout:g} s",
                                 error_output=self._process.error_output)
            time.sleep(0.02)

    # --- life ------------------------------------------------------------------------------------------------------

    def close(self) -> None:
        """Stops the program (SIGTERM, then SIGKILL after stop_timeout), reaps it and removes its folder. Safe to
        call more than once."""
        self._finalizer()

    def __enter__(self) -> "Bench":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    @property
    def running(self) -> bool:
        popen = self._process.popen
        return popen is not None and popen.poll() is None

    @property
    def exit_code(self) -> Optional[int]:
        """The program's exit code once it has ended (after close(), or when it ended by itself)."""
        popen = self._process.popen
        if popen is not None:
            return popen.poll()
        return self._process.exit_code

    def error_output(self) -> str:
        """What the program wrote on its error output so far (after close(), all of it)."""
        if self._process.popen is not None:
            self._process.read_outputs()
        return self._process.error_output

    def output(self) -> str:
        """What the program wrote on its standard output so far (with quiet, little or nothing)."""
        if self._process.popen is not None:
            self._process.read_outputs()
        return self._process.output

    # --- what the ready file tells ---------------------------------------------------------------------------------

    @property
    def control_url(self) -> str:
        """The control interface's base, "http://127.0.0.1:PORT/api/v1" (the ready file may name it with or
        without the /api/v1)."""
        url = self.ready.get("control")
        if not url:
            raise BenchError("the bench has no control interface")
        url = url.rstrip("/")
        return url if url.endswith("/api/v1") else url + "/api/v1"

    def module(self, number: int) -> dict:
        """The ready file's entry of module 1 or 2: "module", "address", "port", "device", and "master_path" for a
        pseudo-terminal."""
        for entry in self.ready.get("modules", []):
            if entry.get("module") == number:
                return entry
        raise BenchError(f"the bench has no module {number}")

    def master_path(self, number: int) -> str:
        """The path a master opens to talk to module 1 or 2 (its pseudo-terminal's far end)."""
        entry = self.module(number)
        if "master_path" not in entry:
            raise BenchError(f"module {number} is on {entry.get('device')}, not on a pseudo-terminal of the bench")
        return entry["master_path"]

    def address(self, number: int) -> int:
        return int(self.module(number)["address"])

    def master(self, number: int, **options):
        """A talven.Master on module 1's or 2's line, asking at that module's address."""
        from talven.master import Master
        options.setdefault("address", self.address(number))
        return Master(self.master_path(number), **options)

    # --- the control interface -------------------------------------------------------------------------------------

    def request(self, method: str, path: str, body: Any = None, *, raw: bool = False,
                timeout: Optional[float] = None) -> Any:
        """One request to the control interface: path below /api/v1 ("/state"), or /metrics; body as JSON.
        Gives the answer's JSON as Python values (raw: its text); a refusal raises BenchError with the status and
        the interface's sentence."""
        if path.startswith("/metrics"):
            url = self.control_url.rsplit("/api/v1", 1)[0] + path
        else:
            url = self.control_url + path
        data = None if body is None else json.dumps(body).encode("utf-8")
        headers = {"Content-Type": "application/json"} if data is not None else {}
        if self.token:
            headers["Authorization"] = f"Bearer {self.token}"
        call = urllib.request.Request(url, data=data, method=method, headers=headers)
        try:
            with _OPENER.open(call, timeout=timeout or self.request_timeout) as answer:
                text = answer.read().decode("utf-8")
        except urllib.error.HTTPError as refusal:
            text = refusal.read().decode("utf-8", errors="replace")
            try:
                answer_body = json.loads(text)
                sentence = answer_body.get("error") if isinstance(answer_body, dict) else None
            except ValueError:
                answer_body, sentence = text, None
            raise BenchError(f"{method} {path}: {refusal.code}: {sentence or text}", status=refusal.code,
                             error=sentence, body=answer_body) from None
        except (urllib.error.URLError, OSError) as failure:
            reason = getattr(failure, "reason", failure)
            ended = f" (the bench ended with exit code {self.exit_code})" if self.exit_code is not None else ""
            raise BenchError(f"{method} {path}: the control interface did not answer: {reason}{ended}",
                             exit_code=self.exit_code, error_output=self.error_output()) from None
        return text if raw else json.loads(text)

    def state(self) -> dict:
        """GET /state: run state, ports, addresses, method, the cells, the last Apply, each module's state."""
        return self.request("GET", "/state")

    def set_network(self, change: Optional[dict] = None, **fields) -> dict:
        """POST /network: the change ({"method": "current", "current": {"i_a": 12.5}, "frequency": 50, ...},
        or the same as keywords) applied; the answer's parameter log, results, error and warnings. A method
        that fails raises BenchError with 422 and the method's text (its body in .body)."""
        return self.request("POST", "/network", {**(change or {}), **fields})

    def send_event(self, kind: str, phase: str, duration: int, extremum: int) -> dict:
        """POST /event: arms an event (kind "outage", "sag" or "overvoltage", phase "AB" for module 1 or "BC" for
        module 2, duration in periods, extremum in V) for the module's next full reply; {"armed", "replaced"}."""
        return self.request("POST", "/event",
                            {"kind": kind, "phase": phase, "duration": duration, "extremum": extremum})

    def start(self) -> dict:
        """POST /start: opens both ports; a port that cannot be opened raises BenchError (409 and its sentence)."""
        return self.request("POST", "/start", {})

    def stop(self) -> dict:
        """POST /stop."""
        return self.request("POST", "/stop", {})

    def faults(self, module: int) -> dict:
        """GET /modules/N/faults: the rules, the seed, rule_texts and what was injected by kind."""
        return self.request("GET", f"/modules/{module}/faults")

    def set_faults(self, module: int, rules: list, seed: Optional[int] = None) -> dict:
        """PUT /modules/N/faults with {"seed", "rules"}; a bad rule raises BenchError with 400 naming its field."""
        plan: dict = {"rules": rules}
        if seed is not None:
            plan["seed"] = seed
        return self.request("PUT", f"/modules/{module}/faults", plan)

    def clear_faults(self, module: int) -> dict:
        """DELETE /modules/N/faults: back to perfect replies (the seed kept)."""
        return self.request("DELETE", f"/modules/{module}/faults")

    def counters(self, module: int) -> dict:
        """GET /modules/N/counters: replies, ignored requests by reason, bytes, pulses, events, faults."""
        return self.request("GET", f"/modules/{module}/counters")

    def log(self, module: int, start: int = 0, wait: Optional[float] = None) -> dict:
        """GET /modules/N/log?from=START: {"module", "from", "first", "next", "lines"}. With wait (seconds, at most
        30), the bench answers as soon as a line past START exists, or empty when the time runs out."""
        return self.request("GET", f"/modules/{module}/log?from={int(start)}" + _wait_query(wait),
                            timeout=self._wait_timeout(wait))

    def log_lines(self, module: int, start: int = 0) -> list:
        """The module's exchange log lines from number START on."""
        return self.log(module, start)["lines"]

    def exchange(self, module: int, start: int = 0, wait: Optional[float] = None) -> dict:
        """GET /modules/N/exchange?from=START: the exchange decoded row by row, as the monitor's table. With wait
        (seconds, at most 30), the bench answers as soon as a row past START exists, or empty when the time runs
        out."""
        return self.request("GET", f"/modules/{module}/exchange?from={int(start)}" + _wait_query(wait),
                            timeout=self._wait_timeout(wait))

    def _wait_timeout(self, wait: Optional[float]) -> Optional[float]:
        """A waiting read may take its wait and the usual time beside it."""
        return None if wait is None else self.request_timeout + wait

    def values(self, module: int) -> dict:
        """What the module reports now, in units (the state's "values": p_w, q_var, u_v, i_a, f_hz, ...)."""
        return self.state()["modules"][module - 1]["values"]

    def energy(self) -> dict:
        """GET /energy: the energy the modules reported since their Start, and the meter constant's history."""
        return self.request("GET", "/energy")

    def diagram(self, width: Optional[int] = None, height: Optional[int] = None) -> dict:
        """GET /diagram: the phasor diagram of the last successful Apply, laid out in width x height pixels."""
        query = {key: value for key, value in (("width", width), ("height", height)) if value is not None}
        return self.request("GET", "/diagram" + ("?" + urllib.parse.urlencode(query) if query else ""))

    def metrics(self) -> str:
        """GET /metrics: the Prometheus text."""
        return self.request("GET", "/metrics", raw=True)

    # --- waiting ---------------------------------------------------------------------------------------------------

    def wait_for_log(self, module: int, text: str, start: int = 0, timeout: float = 5.0) -> str:
        """The first line of the module's exchange log from number START on that holds text, waiting at most
        timeout seconds for it (BenchError then, with the lines seen)."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.log_lines(module, start)
            for line in lines:
                if text in line:
                    return line
            if time.monotonic() > deadline:
                raise BenchError(f"no line with {text!r} in module {module}'s log within {timeout:g} s; its last "
                                 f"lines:\n" + "\n".join(lines[-20:]))
            time.sleep(0.05)

    def __repr__(self) -> str:
        state = "running" if self.running else f"ended ({self.exit_code})"
        return f"<talven.Bench pid {getattr(self, 'pid', None)} {state} {self.ready.get('control')}>"
