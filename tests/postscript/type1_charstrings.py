#!/usr/bin/env python3
"""Reads the Type 1 downloads of a PostScript job with fontTools.

Every eexec section of the job (lines of hex digits ended by a line of
zeros) is decrypted with fontTools' eexec decryption; in each, the
charstring entries "/NAME LEN RD <bytes>" of the font named by
"/DDLiiisss findfont" are decrypted (key 4330, four lead bytes) and drawn
by fontTools' Type 1 charstring interpreter. One line per glyph:

  GLYPH font sub name width : segments

with the segments "M x y", "L x y", "C x1 y1 x2 y2 x3 y3" and "Z" in font
units. A line "SECTION n" counts the sections, "PRIVATE" marks a section
holding a Private dictionary.
"""
import re
import sys

from fontTools.misc import eexec
from fontTools.misc.psCharStrings import T1CharString, T1OutlineExtractor
from fontTools.pens.recordingPen import RecordingPen


class Extractor(T1OutlineExtractor):
    # fontTools reads sbw without using it; the Type 1 format places the
    # side-bearing point and takes the width from it.
    def op_sbw(self, index):
        sbx, sby, wx, wy = self.popall()
        self.width = wx
        self.sbx = sbx
        self.currentPoint = sbx, sby


class CharString(T1CharString):
    def draw(self, pen):
        extractor = Extractor(pen, self.subrs)
        extractor.execute(self)
        self.width = extractor.width


def sections(text):
    hexline = re.compile(rb"^[0-9A-F]+$")
    block = []
    for line in text.split(b"\n"):
        line = line.strip(b"\r")
        if hexline.match(line):
            if set(line) == {ord("0")} and len(line) == 64:
                if block:
                    yield bytes.fromhex(b"".join(block).decode())
                block = []
            else:
                block.append(line)
        else:
            block = []


def fmt(v):
    return ("%.3f" % v).rstrip("0").rstrip(".")


def main():
    text = open(sys.argv[1], "rb").read()
    count = 0
    for cipher in sections(text):
        count += 1
        plain, _ = eexec.decrypt(cipher, 55665)
        plain = plain[4:]
        if b"/Private" in plain:
            print("PRIVATE")
        m = re.search(rb"/DDL(\d{3,})(\d{3}) findfont", plain)
        font, sub = (int(m.group(1)), int(m.group(2))) if m else (-1, -1)
        at = 0
        entry = re.compile(rb"/([A-Za-z0-9.]+) (\d+) RD ")
        while True:
            m = entry.search(plain, at)
            if not m:
                break
            name, n = m.group(1).decode(), int(m.group(2))
            data = plain[m.end():m.end() + n]
            at = m.end() + n
            cs, _ = eexec.decrypt(data, 4330)
            program = CharString(bytecode=cs[4:])
            pen = RecordingPen()
            program.draw(pen)
            parts = []
            for op, args in pen.value:
                if op == "moveTo":
                    parts.append("M " + " ".join(fmt(c) for p in args for c in p))
                elif op == "lineTo":
                    parts.append("L " + " ".join(fmt(c) for p in args for c in p))
                elif op == "curveTo":
                    parts.append("C " + " ".join(fmt(c) for p in args for c in p))
                elif op in ("closePath", "endPath"):
                    parts.append("Z")
            print("GLYPH %d %d %s %s : %s" % (font, sub, name, fmt(program.width), " ".join(parts)))
    print("SECTION %d" % count)


main()
