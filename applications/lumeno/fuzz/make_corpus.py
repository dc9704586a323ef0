#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus in corpus/ (valid ArtDmx, ArtPoll and
ArtPollReply datagrams) and its regression inputs in regressions/, each behind
the target's 5-byte header (sender, length mode). A regression input proves a
fault found before: scripts/test runs each once instead of mutating it."""
import os
import struct

ID = b"Art-Net\0"
CONSOLE = bytes([10, 0, 0, 9])
RECEIVED, COPY = 0, 1


def dmx(sequence, subuni, net, channels):
    return (ID + struct.pack("<H", 0x5000) + struct.pack(">H", 14)
            + bytes([sequence, 0, subuni, net]) + struct.pack(">H", len(channels)) + channels)


def poll(talk_to_me):
    return ID + struct.pack("<H", 0x2000) + struct.pack(">H", 14) + bytes([talk_to_me, 0])


def poll_reply():
    body = (CONSOLE + struct.pack("<H", 0x1936) + struct.pack(">H", 0x0310) + bytes([0, 0])
            + struct.pack(">H", 0x00FF) + bytes([0, 0xD2]) + struct.pack("<H", 0x7FF0)
            + b"Console".ljust(18, b"\0") + b"A lighting console".ljust(64, b"\0")
            + b"#0001 [0000] Power On Tests successful".ljust(64, b"\0")
            + struct.pack(">H", 4) + bytes([0xC0] * 4) + bytes([0x80] * 4) + bytes([0x80] * 4)
            + bytes(range(4)) + bytes(range(4)) + bytes(3) + bytes(3) + bytes([0])
            + bytes([2, 0x4C, 0x4D, 0, 0, 1]) + CONSOLE + bytes([1, 0]) + bytes(26))
    return ID + struct.pack("<H", 0x2100) + body


seeds = {
    "dmx-full": (RECEIVED, dmx(1, 0x00, 0, bytes(range(256)) * 2)),
    "dmx-subuni-ff": (RECEIVED, dmx(200, 0xFF, 0, bytes([0x80] * 512))),
    "dmx-sequence-0": (RECEIVED, dmx(0, 0x21, 0, bytes([7] * 24))),
    "dmx-short-copy": (COPY, dmx(9, 0x10, 1, bytes([1, 2]))),
    "poll-broadcast": (RECEIVED, poll(0x00)),
    "poll-unicast": (RECEIVED, poll(0x01)),
    "poll-reply": (RECEIVED, poll_reply()),
}

# ArtDmx cut inside the header, which the store once filed: the zeros past
# the end read as the universe (0 without a SubUni byte) and as the length.
regressions = {
    # No SubUni byte, and no Length bytes.
    "dmx-truncated-10": (COPY, dmx(3, 0x4C, 0, bytes([5] * 8))[:10]),
    # No Length bytes.
    "dmx-truncated-16": (COPY, dmx(3, 0x4C, 0, bytes([5] * 8))[:16]),
}


def write(folder, inputs):
    """The folder holds the inputs and nothing else: one that moved or went
    stays no longer."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), folder)
    os.makedirs(path, exist_ok=True)
    for name in set(os.listdir(path)) - set(inputs):
        os.remove(os.path.join(path, name))
    for name, (mode, datagram) in inputs.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(CONSOLE + bytes([mode]) + datagram)


write("corpus", seeds)
write("regressions", regressions)
