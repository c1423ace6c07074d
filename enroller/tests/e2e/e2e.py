#!/usr/bin/env python3
"""End-to-end runs of the real enroller against the stand-in cloud center over HTTPS on loopback.

Each case prepares its own working folder (config.xml, the test authority), starts its own
stand-in (or none, or a dead port), feeds the console its input and checks the console output
byte for byte and what the cloud center received. Cases run in parallel.

Native:  e2e.py --enroller build/linux/bin/enroller
Windows: e2e.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
         (runs through scripts/wine-run with LC_ALL=zh_CN.UTF-8, code page 936)

The harness (harness.py) and the wire oracle (wire_oracle.py) stay importable from here for the
suites beside this one; the cases are in cases.py.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F401,F403
from harness import Harness, add_suite_arguments, run_cases, select_cases  # noqa: E402
from wire_oracle import *  # noqa: E402,F401,F403
import cases as case_table  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_suite_arguments(parser, "e2e-work", 12,
                        "LC_ALL of the runs (default C.UTF-8; zh_CN.UTF-8 under Wine)")
    parser.add_argument("--client", help="the cloud client test program (login called directly)")
    args = parser.parse_args()
    harness = Harness(args)
    return run_cases(harness, select_cases(harness, case_table.cases(), args), args.jobs)


if __name__ == "__main__":
    sys.exit(main())
