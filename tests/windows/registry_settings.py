#!/usr/bin/env python3
"""The settings of the Windows programs live in the registry, under the current user's key
SOFTWARE\\Orlanvik\\Simulator_Talven, and a profile's under SOFTWARE\\Orlanvik\\Simulator_Talven-NAME beside it: the
program without a window writes them (--save-settings, keeping what it is not given), Wine's own `reg query` reads
them there, and the program started without ports opens the ports they name.

Usage: registry_settings.py WINE_RUN PROGRAM   (TALVEN_WINE_PREFIX names the prefix)"""
import os
import subprocess
import sys
import tty

KEY = "HKCU\\Software\\Orlanvik\\Simulator_Talven"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def run(wine_run, *arguments, check=True):
    done = subprocess.run([wine_run, *arguments], capture_output=True, text=True, timeout=60)
    if check and done.returncode != 0:
        fail("%s exited with %d: %s %s" % (" ".join(arguments), done.returncode, done.stdout, done.stderr))
    return done


def values(wine_run, key):
    """The values of a key as reg query lists them: name -> (type, data)."""
    done = run(wine_run, "reg", "query", key, check=False)
    if done.returncode != 0:
        return None
    found = {}
    for line in done.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            found[parts[0]] = (parts[1], parts[2].strip())
    return found


def main():
    wine_run, program = sys.argv[1:3]
    run(wine_run, "reg", "delete", "HKCU\\Software\\Orlanvik", "/f", check=False)

    saved = run(wine_run, program, "--save-settings", "--port1", "COM3", "--address1", "5").stdout
    if "settings saved" not in saved:
        fail("no report of the save: " + saved)
    run(wine_run, program, "--save-settings", "--port2", "COM4", "--address2", "700000")
    stored = values(wine_run, KEY)
    expected = {"Port_1": ("REG_SZ", "COM3"), "Port_2": ("REG_SZ", "COM4")}
    if stored is None or any(stored.get(name) != value for name, value in expected.items()):
        fail("the key %s holds %r" % (KEY, stored))
    addresses = {name: int(stored[name][1], 0) for name in ("Address_1", "Address_2") if name in stored}
    if addresses != {"Address_1": 5, "Address_2": 700000}:
        fail("the addresses in %s are %r" % (KEY, stored))

    run(wine_run, program, "--profile", "lab", "--save-settings", "--port1", "COM9")
    profile = values(wine_run, KEY + "-lab")
    if profile is None or profile.get("Port_1") != ("REG_SZ", "COM9"):
        fail("the profile's key holds %r" % profile)
    if values(wine_run, KEY).get("Port_1") != ("REG_SZ", "COM3"):
        fail("the profile's save changed the default key")

    # Read back: started without ports, the program opens the saved ones (mapped to pseudo-terminals here).
    prefix = os.environ["TALVEN_WINE_PREFIX"]
    held = []
    for number in (3, 4):
        master, slave = os.openpty()
        tty.setraw(slave)
        held += [master, slave]
        link = os.path.join(prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.ttyname(slave), link)
    bench = subprocess.Popen([wine_run, program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        ready = [bench.stdout.readline().strip() for _ in range(2)]
    finally:
        bench.terminate()
        bench.wait(timeout=10)
    if ready != ["module 1: COM3, address 5", "module 2: COM4, address 700000"]:
        fail("started from the saved settings, the program said %r" % ready)
    run(wine_run, "reg", "delete", "HKCU\\Software\\Orlanvik", "/f", check=False)
    print("settings written to and read back from %s; the profile's key beside it" % KEY)


if __name__ == "__main__":
    main()
