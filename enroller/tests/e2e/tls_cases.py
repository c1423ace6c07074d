#!/usr/bin/env python3
"""TLS of the real enroller against the stand-in cloud center on loopback: each protocol version
alone, revocation addresses that lead nowhere, a broken authority setting, and under Wine the
Windows root store as the trust when no authority file is named.

Under Wine each case runs in a Wine prefix of its own, as the end-to-end suite's do, so a case
may add an authority to the machine's root store, or lock it, without any other case seeing it.

Native:  tls_cases.py --enroller build/linux/bin/enroller
Windows: tls_cases.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
         (the root store helpers root_store_add.exe and root_store_lock.exe beside the enroller)
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import COMMUNICATION, SUCCESS, Case, check_no_traffic, expect, failed  # noqa: E402

TYPED = "alice\nsecret\n"
BIND = ["login", "upload_register_machine", "login_out"]


def config_trusting(authority_file):
    """config.xml naming this authority file in cloud_center_ca, or none (None)."""
    def make(address):
        trust = ("" if authority_file is None else
                 '  <var name="cloud_center_ca" value="%s"/>\n' % authority_file)
        return ('<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
                '  <var name="cloud_center" value="%s"/>\n'
                '  <var name="version" value="1.0"/>\n%s</Data>\n' % (address, trust))
    return make


def check_bound_over(version=None):
    """Login, upload and logout reached the stand-in in turn, each over this TLS version."""
    def check(run):
        endpoints = [r["endpoint"] for r in run.records]
        expect(endpoints == BIND, "requests %s, expected %s" % (endpoints, BIND))
        versions = {r["tls_version"] for r in run.records}
        expect(version is None or versions == {version},
               "TLS versions %s, expected %s" % (sorted(map(str, versions)), version))
    return check


def in_root_store(case, locked=False):
    """Under Wine the case runs in its own prefix with the test authority (ca.pem) added to the
    machine's root store first, and with the store then made unopenable if `locked`; natively
    the case does not run."""
    case.root_store = "ca.pem"
    case.root_store_locked = locked
    case.native = False
    return case


# A setting naming a file that gives no authority: (case name, file, its content or None).
BROKEN_AUTHORITY_FILES = [
    ("missing", "absent.pem", None),
    ("empty", "empty.pem", ""),
    ("without-pem", "notes.pem", "no certificate in here\n"),
    ("certificate-block-of-junk", "junk.pem",
     "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n"),
]


def cases(windows):
    table = [
        Case("tls-%s-only" % v, TYPED, SUCCESS, server_options=["--tls-version", v],
             checks=[check_bound_over("TLSv" + v)]) for v in ("1.2", "1.3")
    ] + [
        Case("revocation-addresses-lead-nowhere", TYPED, SUCCESS, cert_set="revocation-nowhere",
             checks=[check_bound_over()]),
    ]
    for name, file, content in BROKEN_AUTHORITY_FILES:
        files = {"config.xml": config_trusting(file)}
        if content is not None:
            files[file] = content
        case = Case("authority-file-" + name, TYPED, failed(COMMUNICATION, -3), files=files,
                    checks=[check_no_traffic])
        # Under Wine the machine's root store then trusts the test authority, so a broken
        # setting that fell back to it would bind.
        if windows:
            in_root_store(case)
        table.append(case)
    no_file = {"config.xml": config_trusting(None)}
    return table + [
        in_root_store(Case("root-store-trusts-the-added-authority", TYPED, SUCCESS, files=no_file,
                           checks=[check_bound_over()])),
        in_root_store(Case("root-store-lacks-the-authority", TYPED, failed(COMMUNICATION, -3),
                           cert_set="untrusted", files=no_file, checks=[check_no_traffic])),
        in_root_store(Case("root-store-revocation-addresses-lead-nowhere", TYPED, SUCCESS,
                           cert_set="revocation-nowhere", files=no_file,
                           checks=[check_bound_over()])),
        in_root_store(Case("root-store-cannot-be-opened", TYPED, failed(COMMUNICATION, -3),
                           files=no_file, checks=[check_no_traffic]), locked=True),
    ]


class TlsHarness(e2e.Harness):
    """Under Wine a case that uses the machine's root store first adds the test authority to it
    (and, if asked, makes the store unopenable) in the case's own prefix, through two helpers
    beside the enroller. A denied store key lasts only as long as the prefix's Wine server, so
    that server runs from before the first helper until the case ends."""

    def run(self, case):
        try:
            return super().run(case)
        finally:
            if self.windows and getattr(case, "root_store", None):
                self.box(case).stop()

    def run_program(self, case, folder, *rest):
        if self.windows and getattr(case, "root_store", None):
            self.box(case).hold_server()
            # The case's folder is its prefix's drive D:.
            self.helper(case, folder, "root_store_add.exe", "D:\\" + case.root_store)
            if case.root_store_locked:
                self.helper(case, folder, "root_store_lock.exe")
        return super().run_program(case, folder, *rest)

    def helper(self, case, folder, program, *args):
        """Runs one of the root store helpers, which lie beside the enroller. The first Wine
        program of the prefix starts Wine's own services, which keep its output open as long as
        the server lives: so no pipes here, its report goes to a file."""
        tool = os.path.join(os.path.dirname(self.enroller), program)
        report = os.path.join(folder, program + ".txt")
        with open(report, "wb") as out:
            done = subprocess.run(self.launcher(case) + [tool] + list(args), cwd=folder,
                                  env=self.environment(case, folder), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=300)
        if done.returncode != 0:
            with open(report, "rb") as f:
                raise RuntimeError("%s %s failed: %s"
                                   % (program, " ".join(args), f.read().decode(errors="replace")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "tls-work", 8, "LC_ALL of the runs")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    harness = TlsHarness(args)
    return e2e.run_cases(harness, e2e.select_cases(harness, cases(harness.windows), args),
                         args.jobs)


if __name__ == "__main__":
    sys.exit(main())
