#!/usr/bin/python3
"""Cross-checks the frame encoder and decoder against python3-msgpack, both ways."""
import struct
import subprocess
import sys

import msgpack

tool = sys.argv[1]
failures = 0


def check(cond, what):
    global failures
    if not cond:
        failures += 1
        print("FAIL:", what)


def split(frame):
    total, hsize = struct.unpack(">II", frame[:8])
    check(total + 4 == len(frame), "total_size matches length")
    header = msgpack.unpackb(frame[8:8 + hsize])
    body = frame[8 + hsize:]
    return header, (msgpack.unpackb(body, raw=False) if body else None)


lines = subprocess.run([tool, "encode"], capture_output=True, text=True, check=True).stdout.split()
frames = [bytes.fromhex(l) for l in lines]
expected = [
    ([77, 1, 1, 300], [-150, 32767]),
    ([77, 4, 1, 300], [0xE304, 2, 15]),
    ([77, 6, 2, 300], "héllo € 中文 😀"),
    ([77, 7, 2, 300], [1262636355, 45100]),
    ([77, 10, 2, 300], [True, 1, 77, 45100, 45102, "aa:bb", 1.25, 3]),
    ([77, 11, 2, 300], None),
]
for frame, (header, body) in zip(frames, expected):
    h, b = split(frame)
    check(h == header, f"header {h} == {header}")
    check(b == body, f"body {b} == {body}")


def frame_of(header, body=None):
    h = msgpack.packb(header)
    b = b"" if body is None else msgpack.packb(body, use_single_float=False)
    return struct.pack(">II", 4 + len(h) + len(b), len(h)) + h + b


def decode(frame):
    r = subprocess.run([tool, "decode", frame.hex()], capture_output=True, text=True)
    return r.stdout.strip()


check(decode(frame_of([5, 1, 1, 9], [-3, 70000])) == "5 1 1 9 -3 70000", "mouse move")
check(decode(frame_of([5, 4, 1, 9], [65, 2, 4294967295])) == "5 4 1 9 65 2 4294967295", "keyboard")
check(decode(frame_of([5, 5, 1, 9], "€uro")) == "5 5 1 9 €uro", "text")
check(decode(frame_of([5, 10, 1, 9], [2, 3])) == "5 10 1 9 2 3", "authorize")
check(decode(frame_of([0, 7, 1, 0], 1262636355)) == "0 7 1 0 1262636355", "discover")
check(decode(frame_of([5, 12, 1, 9], [1.5])) == "5 12 1 9 1.500", "session option float64")
check(decode(frame_of([2**31, 11, 1, 9])) == "invalid", "uid above int32 refused")

print(f"{len(frames) + 7 - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
