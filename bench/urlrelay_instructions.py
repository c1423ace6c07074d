#!/usr/bin/env python3
"""Instructions per notify_web_filter call, counted by callgrind (the same on a busy machine as on
an idle one): urlrelay_bench --calls N runs under valgrind --tool=callgrind, collecting only
inside the plug-in's dispatch entry, so the total is the whole call (the framework's packets,
buffers and pool included) and the share in the plug-in's own code is the sum over its functions.
Two runs, of N and 2N calls, are subtracted, so that what happens once (first calls, lazy
binding) drops out. Prints figures only.

Native:  urlrelay_instructions.py --calls N --bench <urlrelay_bench>
Wine:    urlrelay_instructions.py --calls N --bench <urlrelay_bench.exe> --wine <wine-run>
                                  --prefix <dir> --dll <urlrelay.dll> --objdump <i686 objdump>
                                  --nm <i686 nm>
Under Wine valgrind reads no symbols of the Windows binaries: their code is named by address, so
the plug-in's functions are those inside the DLL's image, and the dispatch entry is found by its
address in the DLL's symbol table (Wine loads the DLL at its preferred base).
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

NATIVE_ENTRY = "rpc::CIfaceRealize_INotifyWebFilter::dispatch*"
DISPATCH_SYMBOL = "__ZN3rpc30CIfaceRealize_INotifyWebFilter8dispatchEPN6fwbase7IBufferEPS3_Pv"
LINE = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?):(.*) \[(.*)\]\s*$")
TOTAL = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+PROGRAM TOTALS")


def image_of(dll, objdump, nm):
    """(first address, end address, dispatch address) of the DLL as its headers place it."""
    headers = subprocess.run([objdump, "-p", dll], capture_output=True, text=True,
                             check=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", headers, re.M).group(1), 16)
    size = int(re.search(r"^SizeOfImage\s+([0-9a-fA-F]+)", headers, re.M).group(1), 16)
    symbols = subprocess.run([nm, dll], capture_output=True, text=True, check=True).stdout
    entry = re.search(r"^([0-9a-fA-F]+) T " + re.escape(DISPATCH_SYMBOL) + r"$", symbols, re.M)
    if entry is None:
        sys.exit("urlrelay_instructions: no dispatch symbol in " + dll)
    return base, base + size, int(entry.group(1), 16)


def counts(annotated, own):
    """(whole, own) instruction counts from callgrind_annotate's self-cost listing."""
    whole = None
    mine = 0
    for line in annotated.splitlines():
        total = TOTAL.match(line)
        if total:
            whole = int(total.group(1).replace(",", ""))
            continue
        m = LINE.match(line)
        if m and own(m.group(3), m.group(4)):
            mine += int(m.group(1).replace(",", ""))
    # A process that collected nothing gets no totals line.
    return whole or 0, mine


def measure(args, calls, work):
    out = os.path.join(work, "callgrind.%d.%%p.out" % calls)
    valgrind = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
    if args.wine:
        start, end, entry = image_of(args.dll, args.objdump, args.nm)
        # Wine's loader re-executes itself; wineserver and the prefix's 64-bit system processes
        # are not followed.
        valgrind += ["--trace-children=yes", "--trace-children-skip=*wineserver*,*wine64*",
                     "--toggle-collect=0x%08x" % entry]
        command = [args.wine, "--prefix", args.prefix, args.bench]

        def own(function, _object):
            address = re.match(r"0x([0-9a-fA-F]+)", function)
            return address is not None and start <= int(address.group(1), 16) < end
    else:
        valgrind += ["--toggle-collect=" + NATIVE_ENTRY]
        command = [args.bench]

        def own(_function, obj):
            return os.path.basename(obj).startswith("liburlrelay.so")

    run = subprocess.run(valgrind + command + ["--calls", str(calls)], capture_output=True,
                         text=True, env=dict(os.environ, LD_BIND_NOW="1"))
    if run.returncode != 0:
        sys.stderr.write(run.stderr[-2000:])
        sys.exit("urlrelay_instructions: the bench failed under callgrind")
    best = None
    for path in glob.glob(os.path.join(work, "callgrind.%d.*.out" % calls)):
        # A process cut off before it wrote its counts leaves a file callgrind_annotate refuses.
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100",
                                    path], capture_output=True, text=True).stdout
        whole, mine = counts(annotated, own)
        # Of the processes followed, the bench is the one that ran the dispatch entry.
        if best is None or whole > best[0]:
            best = (whole, mine)
    if best is None or best[0] == 0:
        sys.exit("urlrelay_instructions: callgrind collected nothing inside dispatch")
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--prefix")
    parser.add_argument("--dll")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        whole1, own1 = measure(args, args.calls, work)
        whole2, own2 = measure(args, 2 * args.calls, work)
    whole = (whole2 - whole1) / args.calls
    own = (own2 - own1) / args.calls
    print("  whole dispatch call      : %8.0f instructions/call" % whole)
    print("  in urlrelay's own code   : %8.0f instructions/call  (%.1f%% of the call)" %
          (own, 100.0 * own / whole if whole else 0.0))
    print("  rest (framework, runtime): %8.0f instructions/call" % (whole - own))


if __name__ == "__main__":
    main()
