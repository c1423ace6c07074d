#!/usr/bin/env python3
"""Sets the dates of an MSI's summary information (created, last saved) to one time, in place:
wixl writes the time of the build there and takes no SOURCE_DATE_EPOCH. The MSI is a compound
file; the summary is its stream "\\x05SummaryInformation", a property set whose FILETIME
properties are overwritten with the same number of bytes, so nothing else of the file moves.

Usage: msi_dates.py FILE.msi SECONDS_SINCE_1970
"""

import struct
import sys

FREE, END = 0xFFFFFFFF, 0xFFFFFFFE
VT_FILETIME = 64
SUMMARY = "\x05SummaryInformation"


class CompoundFile:
    def __init__(self, data):
        self.data = data
        if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
            raise ValueError("not a compound file")
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini = 1 << struct.unpack_from("<H", data, 0x20)[0]
        dir_start, self.cutoff, minifat_start = struct.unpack_from("<I4xII", data, 0x30)
        difat = list(struct.unpack_from("<109I", data, 0x4C))
        next_difat, = struct.unpack_from("<I", data, 0x44)
        per = self.sector // 4
        while next_difat not in (FREE, END):
            entries = struct.unpack_from("<%dI" % per, data, self.offset(next_difat))
            difat += entries[:-1]
            next_difat = entries[-1]
        self.fat = []
        for s in difat:
            if s in (FREE, END):
                continue
            self.fat += struct.unpack_from("<%dI" % per, data, self.offset(s))
        self.minifat = []
        for s in self.chain(minifat_start):
            self.minifat += struct.unpack_from("<%dI" % per, data, self.offset(s))
        directory = b"".join(self.data[self.offset(s):self.offset(s) + self.sector]
                             for s in self.chain(dir_start))
        self.entries = [directory[i:i + 128] for i in range(0, len(directory), 128)]
        root = self.entries[0]
        self.ministream = list(self.chain(struct.unpack_from("<I", root, 0x74)[0]))

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start, table=None):
        table = self.fat if table is None else table
        seen = set()
        while start not in (FREE, END):
            if start in seen or start >= len(table):
                raise ValueError("broken sector chain")
            seen.add(start)
            yield start
            start = table[start]

    def stream_offsets(self, name):
        """The file offset of each byte of the named stream at the root, and its length."""
        for e in self.entries:
            length, = struct.unpack_from("<H", e, 0x40)
            if e[0x42] == 2 and e[:max(length - 2, 0)].decode("utf-16-le") == name:
                start, size = struct.unpack_from("<II", e, 0x74)
                break
        else:
            raise ValueError("no stream %r" % name)
        offsets = []
        if size < self.cutoff:
            per = self.sector // self.mini
            for m in self.chain(start, self.minifat):
                base = self.offset(self.ministream[m // per]) + (m % per) * self.mini
                offsets += range(base, base + self.mini)
        else:
            for s in self.chain(start):
                offsets += range(self.offset(s), self.offset(s) + self.sector)
        return offsets[:size]


def main():
    path, seconds = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    cf = CompoundFile(data)
    where = cf.stream_offsets(SUMMARY)
    stream = bytes(data[i] for i in where)
    section, = struct.unpack_from("<I", stream, 28 + 16)
    count, = struct.unpack_from("<I", stream, section + 4)
    filetime = struct.pack("<Q", (seconds + 11644473600) * 10**7)
    changed = 0
    for k in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * k)
        kind, = struct.unpack_from("<I", stream, section + at)
        if kind == VT_FILETIME:
            for j, b in enumerate(filetime):
                data[where[section + at + 4 + j]] = b
            changed += 1
    if not changed:
        raise SystemExit("msi_dates: %s has no dates in its summary" % path)
    with open(path, "r+b") as f:
        f.write(data)


if __name__ == "__main__":
    main()
