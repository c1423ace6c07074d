#!/usr/bin/env python3
"""TLS of the real enroller against the stand-in cloud center on loopback: each protocol version
alone, revocation addresses that lead nowhere, a broken authority setting, and under Wine the
Windows root store as the trust when no authority file is named.

A case that adds an authority to the machine's root store runs in a Wine prefix of its own,
copied from the build's prefix of its locale; every other case runs as the end-to-end suite's do.

Native:  tls_cases.py --enroller build/linux/bin/enroller
Windows: tls_cases.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
         (the root store helpers root_store_add.exe and root_store_lock.exe beside the enroller)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import COMMUNICATION, SUCCESS, Case, check_no_traffic, expect, failed  # noqa: E402

TYPED = "alice\nsecret\n"
BIND = ["login", "upload_register_machine", "login_out"]

# Files of a Wine prefix that no program here writes (the system's DLLs) are shared with the
# template by hard links; the registry and everything else a run may write are copied.
SHARED_IN_PREFIX = re.compile(r"^drive_c/windows/(system32|syswow64|winsxs)/")
WINESERVER = "/usr/lib/wine/wineserver"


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
    def __init__(self, args):
        super().__init__(args)
        if self.windows:  # beside the end-to-end suite's folders on the same drive, not among them
            self.work = os.path.join(os.path.dirname(self.work), "tls")

    def run(self, case):
        if not getattr(case, "root_store", None):
            return super().run(case)
        harness = OwnPrefixHarness(self, case)
        try:
            return harness.run(case)
        finally:
            harness.stop_wine()


class OwnPrefixHarness(e2e.Harness):
    """Runs one case in a Wine prefix of its own, a copy of the suite's prefix of the locale,
    whose Wine server lives from before the first helper until the case ends: a denied store key
    lasts only as long as that server."""

    def __init__(self, suite, case):
        base = os.path.join(os.path.abspath(suite.args.work), "prefixes", case.name)
        copy_prefix(suite.prefix, base, suite.locale)
        super().__init__(argparse.Namespace(**dict(vars(suite.args), wine_prefix=base)))
        self.server_env = dict(os.environ, WINEPREFIX=os.path.join(base, prefix_name(self.locale)))
        subprocess.run([WINESERVER, "-p"], env=self.server_env, check=True)

    def run_program(self, case, folder, *rest):
        # The authority file lies in the case's folder on drive D:, which the prefix maps.
        drive = os.path.dirname(self.work)
        path = "D:\\" + os.path.relpath(os.path.join(folder, case.root_store), drive).replace(
            "/", "\\")
        self.helper(case, folder, "root_store_add.exe", path)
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
            done = subprocess.run([e2e.WINE_RUN, "--prefix", self.prefix, tool] + list(args),
                                  env=self.environment(case, folder), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=out, timeout=120 * e2e.TIME_FACTOR)
        if done.returncode != 0:
            with open(report, "rb") as f:
                raise RuntimeError("%s %s failed: %s"
                                   % (program, " ".join(args), f.read().decode(errors="replace")))

    def stop_wine(self):
        """Ends the prefix's Wine server, which this case started."""
        subprocess.run([WINESERVER, "-k"], env=self.server_env, capture_output=True)


def prefix_name(locale):
    """The folder that scripts/wine-run gives a locale's prefix below its --prefix folder."""
    return re.sub(r"[^A-Za-z0-9]", "_", locale)


def copy_prefix(template_base, base, locale):
    """A ready prefix of the locale below `base`, copied from the one below `template_base`
    (made first if it is not there), with drives D: and E: of its own."""
    env = dict(os.environ, LC_ALL=locale)
    subprocess.run([e2e.WINE_RUN, "--prefix", template_base, "--prepare"], env=env, check=True)
    name = prefix_name(locale)
    source, target = os.path.join(template_base, name), os.path.join(base, name)
    shutil.rmtree(base, ignore_errors=True)

    def copy(src, dst):
        if SHARED_IN_PREFIX.match(os.path.relpath(src, source).replace(os.sep, "/")):
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)

    shutil.copytree(source, target, symlinks=True, copy_function=copy)
    for letter in "de":
        drive = os.path.join(base, name + "-drives", letter)
        os.makedirs(drive)
        link = os.path.join(target, "dosdevices", letter + ":")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(drive, link)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "tls-work", 8, "LC_ALL of the runs")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    harness = TlsHarness(args)
    selected = [c for c in cases(harness.windows)
                if (not args.filter or args.filter in c.name)
                and (c.wine if harness.windows else c.native)]
    return e2e.run_cases(harness, selected, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
