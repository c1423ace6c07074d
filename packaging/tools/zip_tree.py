#!/usr/bin/env python3
"""Writes a folder as a zip that comes out byte for byte the same from the same files: entries in
name order, every entry dated SOURCE_DATE_EPOCH (UTC), modes fixed (0755 for programs and DLLs and
folders, 0644 for the rest), no extra fields, the same compression level.

Usage: zip_tree.py <zip> <folder> [<folder>...]   each folder is stored under its own name
"""

import os
import sys
import time
import zipfile

EXECUTABLE = (".exe", ".dll")


def entry(name, epoch, mode):
    info = zipfile.ZipInfo(name, date_time=max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0)))
    info.create_system = 3  # Unix, so that the mode below is read as one
    info.external_attr = (mode & 0xFFFF) << 16
    if name.endswith("/"):
        info.external_attr |= 0x10  # the MS-DOS directory flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or 0)
    out, folders = sys.argv[1], sys.argv[2:]
    names = []
    for folder in folders:
        base = os.path.dirname(os.path.abspath(folder))
        for at, dirs, files in os.walk(folder):
            rel = os.path.relpath(at, base).replace(os.sep, "/")
            names.append((rel + "/", None))
            names.extend((rel + "/" + f, os.path.join(at, f)) for f in files)
    with zipfile.ZipFile(out, "w", compresslevel=9) as z:
        for name, path in sorted(names):
            if path is None:
                z.writestr(entry(name, epoch, 0o40755), b"")
                continue
            mode = 0o100755 if name.lower().endswith(EXECUTABLE) else 0o100644
            with open(path, "rb") as f:
                z.writestr(entry(name, epoch, mode), f.read())


if __name__ == "__main__":
    main()
