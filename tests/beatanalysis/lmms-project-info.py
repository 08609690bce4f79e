#!/usr/bin/env python3
"""Prints the written tempo and the length in seconds of an lmms project:
    lmms-project-info.py PROJECT   ->   "<bpm>\t<seconds>"
The length runs to the end of the last clip of the song editor's tracks (an
.mmpz is the XML behind a 4-byte length, deflated); 0 when the project holds
no clip or cannot be read."""
import sys
import xml.etree.ElementTree as ET
import zlib

# A bar of 4/4 is 192 ticks in lmms: 48 to the quarter note that the tempo counts.
TICKS_PER_BEAT = 48


def info(path):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".mmpz"):
        data = zlib.decompress(data[4:])
    root = ET.fromstring(data)
    head = root.find("head")
    bpm = float(head.get("bpm", "0")) if head is not None else 0.0
    end = 0
    for container in root.iter("trackcontainer"):
        if container.get("type") != "song":
            continue
        for track in container.findall("track"):
            if track.get("muted") == "1":
                continue
            for clip in track:
                if clip.tag in ("pattern", "bbtco", "sampletco") and clip.get("muted") != "1" and clip.get("pos"):
                    end = max(end, int(float(clip.get("pos"))) + int(float(clip.get("len", "0"))))
    seconds = end / TICKS_PER_BEAT * 60 / bpm if bpm > 0 else 0.0
    return bpm, seconds


if __name__ == "__main__":
    try:
        bpm, seconds = info(sys.argv[1])
    except (OSError, ValueError, zlib.error, ET.ParseError) as e:
        print("lmms-project-info: %s: %s" % (sys.argv[1], e), file=sys.stderr)
        bpm, seconds = 0.0, 0.0
    print("%g\t%.1f" % (bpm, seconds))
