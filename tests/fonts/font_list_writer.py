#!/usr/bin/env python3
"""Writes font-list files of the printer's mass-storage sources, straight
from the file format, for the list reader's tests:

    font_list_writer.py FOLDER

Header (little-endian): @0 u32 not used, @4 u32 total size, @8 u32 stamp,
@12 16 bytes not used, @28 u32 entry count, @32 u32 offset per entry.
Entry: @0 u32 not used, @4 u16 name length, @6 u32 name position, @10 u16
select-name length, @12 u32 select-name position (positions relative to the
entry), @16 u16 weight, @18 u16 italic, @20 u8 flags, @21 u8 type, @22 u16
height, @24 u16 code count K, @26 K x u16 codes. Names end with a 0 byte
that their length counts.
"""
import os
import struct
import sys

ENTRY = struct.Struct("<IHIHIHHBBHH")  # the 26 bytes before the codes
# Damaged files claim to be newer than every good one.
BAD_STAMP = 100


def entry_bytes(face, select, codes, weight=400, italic=0, flags=0, kind=2, height=0,
                name_length=None, name_position=None, count=None):
    """One entry with its codes and then its two names."""
    face_bytes = face.encode("latin-1") + b"\0"
    select_bytes = select.encode("latin-1") + b"\0"
    fixed = ENTRY.size + 2 * len(codes)
    face_at = fixed if name_position is None else name_position
    select_at = fixed + len(face_bytes)
    head = ENTRY.pack(0, len(face_bytes) if name_length is None else name_length, face_at,
                      len(select_bytes), select_at, weight, italic, flags, kind, height,
                      len(codes) if count is None else count)
    return head + struct.pack("<%dH" % len(codes), *codes) + face_bytes + select_bytes


def list_file(entries, stamp, size_delta=0, stated_size=None, offsets=None, count=None, pad=b""):
    """The header, the offset table and the entries one after the other,
    then the padding."""
    parts = []
    table = []
    at = 32 + 4 * len(entries)
    for e in entries:
        table.append(at)
        at += len(e)
        parts.append(e)
    parts.append(pad)
    body = b"".join(parts)
    if offsets is not None:
        table = offsets
    total = 32 + 4 * len(table) + len(body)
    header = struct.pack("<III16sI", 0x4C495354, total + size_delta if stated_size is None else stated_size,
                         stamp, b"\0" * 16, len(table) if count is None else count)
    return header + struct.pack("<%dI" % len(table), *table) + body


def files():
    symbol = [
        entry_bytes("Symbol Five Six", "S56", [5, 6]),
        entry_bytes("Symbol Five Unicode", "S5U", [5, 207]),
        entry_bytes("Symbol Six Five", "S65", [6, 5]),
        entry_bytes("Hidden Face", "HID", [5], kind=0x82),
        entry_bytes("No Codes", "NOC", []),
        entry_bytes("Bold Italic", "BI", [101], weight=700, italic=1, flags=0x31, kind=3),
        entry_bytes("Fixed Face", "FIX", [8, 5, 999], kind=9, height=120, flags=0x60),
        entry_bytes("Format Five", "F5", [55], kind=4, flags=0x04),
    ]
    yield "symbol-sets.fls", list_file(symbol, stamp=7)
    # The smallest file read: no entries, four bytes of padding.
    yield "empty.fls", list_file([], stamp=0x01020304, pad=b"\0" * 4)
    disk = [entry_bytes("DejaVu Sans Mono", "DiskMono", [101, 5, 6, 7, 8, 51, 55, 56, 57, 103, 105, 108])]
    yield "disk-older.fls", list_file(disk, stamp=3)
    yield "disk-newer.fls", list_file(disk + [entry_bytes("Second Face", "Second", [101])], stamp=9)

    good = [entry_bytes("Good Face", "GOOD", [101])]
    whole = list_file(good, stamp=BAD_STAMP)
    yield "bad-truncated.fls", whole[:-5]
    yield "bad-short.fls", whole[:35]
    yield "bad-huge-size.fls", list_file(good, stamp=BAD_STAMP, stated_size=0xFFFFFFF0)
    yield "bad-small-size.fls", list_file(good, stamp=BAD_STAMP, stated_size=12)
    yield "bad-offset.fls", list_file(good, stamp=BAD_STAMP, offsets=[len(whole) - 10])
    yield "bad-offset-wraps.fls", list_file(good, stamp=BAD_STAMP, offsets=[0xFFFFFFF0])
    yield "bad-count.fls", list_file(good, stamp=BAD_STAMP, count=0x40000001)
    yield "bad-codes.fls", list_file([entry_bytes("Good Face", "GOOD", [101], count=0xFFFF)], stamp=BAD_STAMP)
    yield "bad-name-position.fls", list_file(
        [entry_bytes("Good Face", "GOOD", [101], name_position=0xFFFFFFFE)], stamp=BAD_STAMP)
    yield "bad-unterminated.fls", list_file(
        [entry_bytes("Good Face", "GOOD", [101], name_length=4)], stamp=BAD_STAMP)
    yield "bad-empty-name.fls", list_file([entry_bytes("Good Face", "GOOD", [101], name_length=0)], stamp=BAD_STAMP)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: font_list_writer.py FOLDER")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in files():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
