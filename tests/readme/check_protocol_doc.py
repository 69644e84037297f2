#!/usr/bin/env python3
"""The worked examples of docs/protocol.md, checked against the program: every frame of a `frame` block is decoded
by `talven_master decode`, and every row of the table after it must hold the frame's own bytes at its offsets (the
rows together cover the frame), a CRC that is the frame's, and, for a field in backticks, what the decoder prints."""
import argparse
import re
import subprocess
import sys


def crc16(data):
    """CRC-16/MODBUS, low byte first, written here again so that the document is held to a second reading."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def examples(text):
    """(line number, marker bytes, frame bytes, kind, table rows) for every `frame` block and the table after it."""
    found = []
    lines = text.splitlines()
    k = 0
    while k < len(lines):
        if lines[k].strip() != "```frame":
            k += 1
            continue
        start = k + 1
        marker, frame, kind = b"", None, None
        k += 1
        while lines[k].strip() != "```":
            key, _, value = lines[k].partition(":")
            if key == "marker":
                marker = bytes.fromhex(value)
            elif key in ("request", "reply"):
                frame, kind = bytes.fromhex(value), key
            else:
                sys.exit(f"line {k + 1}: not a frame line: {lines[k]!r}")
            k += 1
        rows = []
        k += 1
        while k < len(lines) and not lines[k].startswith("|"):
            k += 1
        while k < len(lines) and lines[k].startswith("|"):
            cells = [cell.strip() for cell in lines[k].strip().strip("|").split("|")]
            if cells[0] not in ("offset", "---"):
                rows.append((k + 1, cells))
            k += 1
        if frame is None or not rows:
            sys.exit(f"line {start}: a frame block needs a request or reply line and a table after it")
        found.append((start, marker, frame, kind, rows))
    return found


def decoded_fields(master, bytes_text):
    out = subprocess.run([master, "decode", bytes_text], capture_output=True, text=True, check=False)
    lines = out.stdout.splitlines()
    if out.returncode != 0 or not lines or lines[0].startswith("cannot decode"):
        return None, out.stdout + out.stderr
    head = re.match(r"(request to|reply from) address (\d+)", lines[0])
    fields = {"address": head.group(2)}
    for line in lines[1:]:
        fields[line[2:11].strip()] = line[11:]
    return fields, lines[0]


def span(offset):
    first, _, last = offset.replace("–", "-").partition("-")
    return int(first), int(last or first)


def check(master, start, marker, frame, kind, rows):
    errors = []
    fields, head = decoded_fields(master, (marker + frame).hex(" "))
    if fields is None:
        return [f"line {start}: the decoder refuses the frame: {head.strip()}"]
    if not head.startswith(kind):
        errors.append(f"line {start}: decoded as {head!r}, the block calls it a {kind}")
    if marker and fields.get("reply") != f"full asked for by {len(marker)} marker byte(s) 00 ahead":
        errors.append(f"line {start}: the marker is not read as a full reply asked for: {fields.get('reply')!r}")
    covered = -1
    last_span = None
    for line, cells in rows:
        offset, hex_bytes, field, reads = cells
        first, last = span(offset)
        if (first, last) != last_span and first != covered + 1:
            errors.append(f"line {line}: offset {offset} does not follow byte {covered}")
        last_span, covered = (first, last), max(covered, last)
        shown = bytes.fromhex(hex_bytes)
        if frame[first : last + 1] != shown:
            errors.append(f"line {line}: bytes {offset} of the frame are {frame[first:last + 1].hex(' ').upper()}, "
                          f"the row says {hex_bytes}")
        if field.startswith("`"):
            name = field.strip("`")
            value = fields.get(name)
            parts, wanted = (value or "").split(", "), reads.split(", ")
            if not any(parts[j : j + len(wanted)] == wanted for j in range(len(parts))):
                errors.append(f"line {line}: {name} reads {reads!r}, the decoder prints {value!r}")
        elif field == "CRC":
            if shown != crc16(frame[:first]) or last != len(frame) - 1:
                errors.append(f"line {line}: the CRC of the frame is {crc16(frame[:first]).hex(' ').upper()}")
            if int(reads.split()[0].rstrip(","), 16) != int.from_bytes(shown, "little"):
                errors.append(f"line {line}: {reads!r} is not the value of {hex_bytes}, low byte first")
        elif field == "function code":
            if int(reads, 16) != shown[0] or shown[0] != 0x19:
                errors.append(f"line {line}: the function code is 19, the row reads {reads!r}")
        elif field == "length byte":
            if int(reads.split()[0]) != shown[0] or shown[0] + 5 != len(frame):
                errors.append(f"line {line}: the length byte of a {len(frame)}-byte frame is {len(frame) - 5}")
        else:
            errors.append(f"line {line}: a field the check does not know: {field!r}")
    if covered != len(frame) - 1:
        errors.append(f"line {start}: the table covers bytes 0 to {covered} of a {len(frame)}-byte frame")
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--document", required=True)
    parser.add_argument("--master", required=True)
    args = parser.parse_args()
    with open(args.document, encoding="utf-8") as file:
        found = examples(file.read())
    if len(found) < 5:
        sys.exit(f"{args.document}: {len(found)} frame examples, expected at least 5")
    errors = [error for example in found for error in check(args.master, *example)]
    for error in errors:
        print(f"{args.document}:{error}")
    print(f"{len(found)} frames, {sum(len(e[4]) for e in found)} rows, {len(errors)} errors")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
