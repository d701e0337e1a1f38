#!/usr/bin/env python3
"""Writes the payloads that the end-to-end scenario installers carry, and an
icon of a skin author's own for them (Snowflake.ico).

Each payload is deterministic pseudo-random bytes (with NUL, ^Z and CR LF
among them, which a text-mode write would spoil). The icon is drawn as the
installer's own (resources/make_icon.py), as another picture in other
colours. Usage: make_fixtures.py OUTPUT_DIR
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))
import make_icon  # noqa: E402

# A snowflake, white on blue, for an icon unlike the installer's.
SNOWFLAKE = [
    "................",
    ".......ww.......",
    "...w...ww...w...",
    "....w..ww..w....",
    ".....w.ww.w.....",
    "......bwwb......",
    ".wwwwwwbbwwwwww.",
    ".wwwwwwbbwwwwww.",
    "......bwwb......",
    ".....w.ww.w.....",
    "....w..ww..w....",
    "...w...ww...w...",
    ".......ww.......",
    ".......ww.......",
    "................",
    "................",
]
SNOWFLAKE_COLOURS = {
    ".": (0, 0, 0),
    "w": (0xf8, 0xf0, 0xf0),  # snow
    "b": (0xc0, 0x60, 0x20),  # ice blue
}

# The longest skin name skinpack accepts: the 219 characters that fit under
# C:\Program Files (x86)\Orvanta\ov-skins\ in MAX_PATH. Its skin holds
# Winter.ovs's bytes.
LONGEST_NAME = "L" * 215 + ".ovs"

FIXTURES = {
    "Winter.ovs": 3000,
    "first.ovs": 3000,
    "second.ovs": 5000,
    "numbered.ovs": 777,
    "Empty.ovs": 0,
    "Big.ovs": 200000,  # more than the 64 KiB test disk holds
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for index, (name, size) in enumerate(sorted(FIXTURES.items())):
        generator = random.Random(index + 1)
        data = bytes(generator.randrange(256) for _ in range(size))
        if size >= 4:
            data = b"\0\x1a\r\n" + data[4:]
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        if name == "Winter.ovs":
            with open(os.path.join(out, LONGEST_NAME), "wb") as f:
                f.write(data)
    with open(os.path.join(out, "Snowflake.ico"), "wb") as f:
        f.write(make_icon.icon_file(SNOWFLAKE, SNOWFLAKE_COLOURS))


if __name__ == "__main__":
    main()
