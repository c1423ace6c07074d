#!/usr/bin/env python3
"""The Windows installer in build/package as fleets meet it: its tables read with msiinfo, and
each case under Wine's msiexec in a new prefix of its own (drive Z: removed): a silent install
with the cloud center set, --check and a scripted bind from the installed folder against the
stand-in cloud center, the same version again, an upgrade to a newer build that keeps the
settings and the machine mark, an older build refused, a removal that leaves only the settings
files and the mark; a refused CLOUD_CENTER that fails the installation; Windows XP refused by the
launch condition; the components' fragment included by another product.

Wine's msiexec returns the low 8 bits of its exit status to Linux (1603 arrives as 67).

Usage: msi_test.py --work <folder> [--ca <signing authority, PEM>] [--msi <kelo-...-win32.msi>]
                   [--zip <kelo-...-win32.zip>]
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import traceback
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "enroller", "tests", "e2e"))
import e2e  # noqa: E402  (the stand-in cloud center and its test authority)

sys.path.insert(0, os.path.join(ROOT, "testsupport"))
from kelo_testing import WineBox  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_test import cache, expect, run  # noqa: E402  (the package build's settings)

MSI_BUILD = os.path.join(ROOT, "packaging", "tools", "msi_build")
WINDOWS = os.path.join(ROOT, "packaging", "windows")
LOCALE = "zh_CN.UTF-8"
UPGRADE_CODE = "{921306C0-6390-5577-850A-2AE335226313}"
PRODUCT_NAME = "Kelo server components"
INSTALLED = "C:\\Program Files (x86)\\Kelo"
SUCCESS, INSTALL_FAILURE, FUNCTION_FAILED = 0, 1603, 1627


def table(msi, name):
    """The rows of an MSI table as lists of texts (msiinfo export: names, types, keys, rows)."""
    out = run(["msiinfo", "export", msi, name], check=True).stdout.decode("utf-8", "replace")
    return [line.split("\t") for line in out.replace("\r", "").splitlines()[3:]]


def exit_status(code):
    return code & 0xFF


class Box:
    """One case's own prefix, its drive D: holding the installers, and the runs in it."""

    def __init__(self, work, name, windows_version=None):
        self.folder = os.path.join(work, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.box = WineBox(os.path.join(work, "wine"), self.folder, locale=LOCALE)
        self.d = self.box.drive("d")
        self.env = dict(os.environ, LC_ALL=LOCALE)
        if windows_version:
            self.env["KELO_WINDOWS_VERSION"] = windows_version
        self.drive_c = os.path.join(self.folder, "prefix", "drive_c")
        self.installed = os.path.join(self.drive_c, "Program Files (x86)", "Kelo")

    def run(self, *args, cwd=None):
        return run(self.box.launcher() + list(args), cwd=cwd or self.d, env=self.env)

    def msiexec(self, *args, log):
        r = self.run("msiexec", *args, "/l*v", "D:\\" + log)
        path = os.path.join(self.d, log)
        # The log is in the ANSI code page (936 here).
        r.log = open(path, "rb").read().decode("gbk", "replace") if os.path.exists(path) else ""
        return r

    def enroller(self, *args):
        return self.run(os.path.join(self.installed, "enroller.exe"), *args, cwd=self.installed)

    def installed_files(self):
        if not os.path.isdir(self.installed):
            return []
        return sorted(os.path.relpath(os.path.join(d, f), self.installed).replace(os.sep, "/")
                      for d, _, files in os.walk(self.installed) for f in files)

    def registry(self):
        """The prefix's machine registry as text, once its server has written it out."""
        self.box.stop()
        with open(os.path.join(self.folder, "prefix", "system.reg"), encoding="utf-8",
                  errors="replace") as f:
            return f.read()

    def products(self):
        """The Add/Remove Programs entries of this product: (key, display version)."""
        found = []
        for section in re.split(r"\n(?=\[)", self.registry()):
            head = section.split("\n", 1)[0]
            if "CurrentVersion\\\\Uninstall\\\\" in head and \
                    '"DisplayName"="%s"' % PRODUCT_NAME in section:
                version = re.search(r'^"DisplayVersion"="([^"]*)"', section, re.M)
                publisher = re.search(r'^"Publisher"="([^"]*)"', section, re.M)
                found.append((head, version and version.group(1),
                              publisher and publisher.group(1)))
        return found

    def mark(self):
        for section in re.split(r"\n(?=\[)", self.registry()):
            if re.match(r"\[Software\\\\(Wow6432Node\\\\)?Hostsigil\]", section, re.I):
                m = re.search(r'^"mark"="([^"]*)"', section, re.M)
                if m:
                    return m.group(1)
        return None

    def remove(self):
        self.box.remove()


class Msi:
    def __init__(self, args):
        self.work = os.path.abspath(args.work)
        self.ca = args.ca
        # The installer of the last package build, by its label.
        label = cache("win32-package", "KELO_VERSION_LABEL")
        self.msi = args.msi or os.path.join(ROOT, "build", "package", "kelo-%s-win32.msi" % label)
        expect(os.path.exists(self.msi), "%s was not made (scripts/package)" % self.msi)
        self.zip = args.zip or self.msi[:-len(".msi")] + ".zip"
        self.version = table(self.msi, "Property") and dict(
            (r[0], r[1]) for r in table(self.msi, "Property"))["ProductVersion"]
        self.unpacked = os.path.join(self.work, "unpacked")
        with zipfile.ZipFile(self.zip) as z:
            z.extractall(self.unpacked)
            self.zip_files = sorted(n.split("/", 1)[1] for n in z.namelist()
                                    if not n.endswith("/"))

    def build(self, version):
        """The same files as another version's installer (what a newer or older build is to
        msiexec)."""
        path = os.path.join(self.work, "kelo-%s-win32.msi" % version)
        if not os.path.exists(path):
            r = run([MSI_BUILD, os.path.join(self.unpacked, "Kelo"), version, version, path],
                    env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"))
            expect(r.returncode == 0, "msi_build %s: %s" % (version, r.stderr.decode()))
        return path

    def stand_in(self, folder):
        """The stand-in cloud center with a certificate of the test authority: its process, its
        port and the authority's file."""
        os.makedirs(folder, exist_ok=True)
        harness = e2e.Harness(argparse.Namespace(
            enroller="enroller.exe", client=None, locale=None, wine_prefix=self.work,
            work=folder))
        server, port = harness.start_server(e2e.Case("msi", "", ""), folder)
        return server, port, os.path.join(harness.certs, "ca.pem")


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def tables_say_per_machine_x86_its_properties_and_upgrade_code(m):
    props = dict((r[0], r[1]) for r in table(m.msi, "Property"))
    expect(props.get("ALLUSERS") == "1", "ALLUSERS %r" % props.get("ALLUSERS"))
    expect(props.get("UpgradeCode") == UPGRADE_CODE, "UpgradeCode %r" % props.get("UpgradeCode"))
    expect(props.get("ProductName") == PRODUCT_NAME and props.get("Manufacturer") == "Kelo",
           "name and publisher: %r %r" % (props.get("ProductName"), props.get("Manufacturer")))
    secure = props.get("SecureCustomProperties", "").split(";")
    for name in ("CLOUD_CENTER", "CLOUD_CENTER_CA", "KELO_OLDER_FOUND", "KELO_NEWER_FOUND"):
        expect(name in secure, "SecureCustomProperties lacks %s: %s" % (name, secure))
    summary = run(["msiinfo", "suminfo", m.msi], check=True).stdout.decode()
    expect("Template: Intel;1033" in summary, "not an x86 package: %s" % summary)
    components = {r[0]: r for r in table(m.msi, "Component")}
    for name in ("ConfigXml", "StatisticalXml"):
        expect(int(components[name][3]) & 0x90 == 0x90,
               "%s is not Permanent and NeverOverwrite: %s" % (name, components[name]))
    expect(all(int(r[3]) & 0x100 == 0 for r in components.values()), "a 64-bit component")
    actions = {r[0]: r for r in table(m.msi, "CustomAction")}
    write = actions["KeloWriteSettings"]
    expect(int(write[1]) == 34 | 0x400 | 0x800 and write[2] == "INSTALLDIR"
           and write[3].startswith('"[INSTALLDIR]enroller.exe"'),
           "the settings action is %s" % write)
    sequence = {r[0]: (r[1], int(r[2])) for r in table(m.msi, "InstallExecuteSequence")}
    expect(sequence["InstallFiles"][1] < sequence["KeloWriteSettings"][1]
           < sequence["InstallFinalize"][1], "the settings action is not between the files "
           "and the end: %s" % sequence["KeloWriteSettings"][1])
    expect(sequence["InstallValidate"][1] < sequence["RemoveExistingProducts"][1]
           < sequence["InstallInitialize"][1], "RemoveExistingProducts at %s"
           % sequence["RemoveExistingProducts"][1])
    conditions = [r[0] for r in table(m.msi, "LaunchCondition")]
    expect(any("VersionNT >= 600" in c for c in conditions), "launch conditions: %s" % conditions)
    files = sorted(r[2].split("|")[-1] for r in table(m.msi, "File"))
    expect(files == sorted(os.path.basename(f) for f in m.zip_files),
           "the installer's files %s differ from the zip's %s" % (files, m.zip_files))


@test
def signature_verifies(m):
    if not m.ca:
        print("  (no signing authority given: not signed)")
        return
    r = run(["osslsigncode", "verify", "-CAfile", m.ca, "-in", m.msi])
    out = r.stdout.decode()
    expect(r.returncode == 0 and "Signature verification: ok" in out,
           "the installer's signature: %s" % (out[-400:] + r.stderr.decode()[-200:]))


@test
def install_check_bind_repair_upgrade_refuse_older_remove(m):
    box = Box(m.work, "lifecycle")
    server, port, authority = m.stand_in(os.path.join(box.folder, "center"))
    try:
        shutil.copy(m.msi, os.path.join(box.d, "kelo.msi"))
        shutil.copy(m.build("1.0.100"), os.path.join(box.d, "newer.msi"))
        shutil.copy(m.build("0.9.0"), os.path.join(box.d, "older.msi"))
        shutil.copy(authority, os.path.join(box.d, "ca.pem"))
        with open(os.path.join(box.d, "pw.txt"), "w") as f:
            f.write("secret\n")

        r = box.msiexec("/i", "D:\\kelo.msi", "/qn", "CLOUD_CENTER=localhost:%d" % port,
                        "CLOUD_CENTER_CA=D:\\ca.pem", log="install.log")
        expect(exit_status(r.returncode) == SUCCESS, "install: exit %d" % r.returncode)
        expect(box.installed_files() == m.zip_files,
               "installed %s, the zip holds %s" % (box.installed_files(), m.zip_files))
        config = open(os.path.join(box.installed, "config.xml"), "rb").read()
        for value in (b'value="localhost:%d"' % port, b'value="D:\\ca.pem"', b"<!--"):
            expect(value in config, "config.xml lacks %r:\n%r" % (value, config))
        products = box.products()
        expect(len(products) == 1 and products[0][1:] == (m.version, "Kelo"),
               "Add/Remove Programs: %s" % products)

        r = box.enroller("--check")
        expect(r.returncode == 0, "--check in the installed folder: exit %d\n%s"
               % (r.returncode, r.stdout.decode("gbk", "replace")))
        r = box.enroller("--account", "alice", "--password-file", "D:\\pw.txt")
        expect(r.returncode == 0 and e2e.SUCCESS.strip() in r.stdout.decode("gbk", "replace"),
               "scripted bind: exit %d %r" % (r.returncode, r.stdout.decode("gbk", "replace")))
        mark = box.mark()
        expect(mark, "no machine mark after the bind")

        # The same version again: the product is there (maintenance), nothing changes.
        r = box.msiexec("/i", "D:\\kelo.msi", "/qn", log="again.log")
        expect(exit_status(r.returncode) == SUCCESS, "the same version again: exit %d"
               % r.returncode)
        expect(len(box.products()) == 1, "products after the same again: %s" % box.products())

        # The operator's edit survives the upgrade, byte for byte, and so does the mark.
        edited = config.replace(b"</Data>", b"  <!-- edited after the install -->\r\n</Data>")
        with open(os.path.join(box.installed, "config.xml"), "wb") as f:
            f.write(edited)
        r = box.msiexec("/i", "D:\\newer.msi", "/qn", log="upgrade.log")
        expect(exit_status(r.returncode) == SUCCESS, "upgrade: exit %d" % r.returncode)
        expect(open(os.path.join(box.installed, "config.xml"), "rb").read() == edited,
               "the upgrade changed config.xml")
        expect(box.installed_files() == m.zip_files, "after the upgrade: %s"
               % box.installed_files())
        products = box.products()
        expect(len(products) == 1 and products[0][1] == "1.0.100",
               "registered after the upgrade: %s" % products)
        expect(box.mark() == mark, "the upgrade changed the mark")

        r = box.msiexec("/i", "D:\\older.msi", "/qn", log="older.log")
        expect(exit_status(r.returncode) == exit_status(INSTALL_FAILURE),
               "an older version over a newer: exit %d" % r.returncode)
        # Windows writes the action's message into the log; Wine's msiexec names the failed
        # action only (the message stands in the CustomAction table, checked above).
        expect(re.search(r"KeloRefuseDowngrade\S*\s*(返回值|Return value) 0", r.log) or
               "A newer version of the Kelo server components" in r.log,
               "the log does not show the downgrade refused:\n%s" % r.log[-1500:])
        products = box.products()
        expect(len(products) == 1 and products[0][1] == "1.0.100",
               "registered after the older one: %s" % products)

        r = box.msiexec("/x", "D:\\newer.msi", "/qn", log="remove.log")
        expect(exit_status(r.returncode) == SUCCESS, "removal: exit %d" % r.returncode)
        left = box.installed_files()
        expect(left == ["config.xml", "config/other/statistical.xml"],
               "left after the removal: %s" % left)
        expect(open(os.path.join(box.installed, "config.xml"), "rb").read() == edited,
               "the removal changed config.xml")
        expect(not box.products(), "still registered: %s" % box.products())
        expect(box.mark() == mark, "the removal took the mark")
    finally:
        server.terminate()
        server.wait()
    box.remove()


@test
def installdir_moves_the_installation_and_the_settings_written(m):
    box = Box(m.work, "installdir")
    shutil.copy(m.msi, os.path.join(box.d, "kelo.msi"))
    r = box.msiexec("/i", "D:\\kelo.msi", "/qn", "INSTALLDIR=C:\\Servers\\Kelo Agent\\",
                    "CLOUD_CENTER=center.example:8443", log="install.log")
    expect(exit_status(r.returncode) == SUCCESS, "install: exit %d" % r.returncode)
    folder = os.path.join(box.drive_c, "Servers", "Kelo Agent")
    files = sorted(os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
                   for d, _, names in os.walk(folder) for f in names)
    expect(files == m.zip_files, "installed into INSTALLDIR: %s" % files)
    expect(box.installed_files() == [], "installed into the default folder too")
    config = open(os.path.join(folder, "config.xml"), "rb").read()
    expect(b'<var name="cloud_center" value="center.example:8443"/>' in config,
           "config.xml of INSTALLDIR: %r" % config)
    box.remove()


@test
def refused_cloud_center_fails_the_installation(m):
    box = Box(m.work, "refused")
    shutil.copy(m.msi, os.path.join(box.d, "kelo.msi"))
    r = box.msiexec("/i", "D:\\kelo.msi", "/qn", "CLOUD_CENTER=https://x", log="install.log")
    # Windows Installer ends with 1603 when a custom action fails; Wine's msiexec with 1627.
    expect(exit_status(r.returncode) in (exit_status(INSTALL_FAILURE),
                                         exit_status(FUNCTION_FAILED)),
           "exit %d, expected 1603" % r.returncode)
    expect("KeloWriteSettings" in r.log, "the log does not name the failed action")
    expect(not box.products(), "registered: %s" % box.products())
    left = box.installed_files()
    # Windows' rollback removes every file the installation made. Wine's rolls back as a
    # removal would and so keeps the two Permanent settings files: as shipped, the refused
    # value not written.
    expect(left in ([], ["config.xml", "config/other/statistical.xml"]),
           "left after the failed installation: %s" % left)
    for name in left:
        shipped = open(os.path.join(m.unpacked, "Kelo", name), "rb").read()
        expect(open(os.path.join(box.installed, name), "rb").read() == shipped,
               "%s left changed" % name)
    box.remove()


@test
def windows_xp_is_refused_with_the_message(m):
    box = Box(m.work, "xp", windows_version="winxp")
    shutil.copy(m.msi, os.path.join(box.d, "kelo.msi"))
    r = box.msiexec("/i", "D:\\kelo.msi", "/qn", log="install.log")
    expect(exit_status(r.returncode) == exit_status(INSTALL_FAILURE), "exit %d" % r.returncode)
    # Wine's msiexec names the failed action, Windows also its message (in the table, above).
    expect("need Windows Vista or Windows Server 2008 or later" in r.log or
           re.search(r"LaunchConditions\S*\s*(返回值|Return value) 0", r.log),
           "the log does not show the launch condition failing:\n%s" % r.log[-1500:])
    expect(box.installed_files() == [] and not box.products(), "installed on XP")
    box.remove()


@test
def another_product_includes_the_components(m):
    folder = os.path.join(m.work, "other-product")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "other.wxs"), "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n'
                '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">\n'
                '  <Product Id="*" Name="Other" Language="1033" Version="2.0.0" '
                'Manufacturer="Other" UpgradeCode="0F0E0D0C-0B0A-0908-0706-050403020100">\n'
                '    <Package Compressed="yes" InstallScope="perMachine"/>\n'
                '    <Media Id="1" Cabinet="o.cab" EmbedCab="yes"/>\n'
                '    <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFilesFolder">'
                '<Directory Id="OtherDir" Name="Other"><Directory Id="INSTALLDIR" Name="Kelo"/>'
                '</Directory></Directory></Directory>\n'
                '    <Feature Id="All" Level="1"><ComponentGroupRef Id="KeloComponents"/>'
                '</Feature>\n  </Product>\n</Wix>\n')
    shutil.copytree(os.path.join(m.unpacked, "Kelo"), os.path.join(folder, "Kelo"),
                    dirs_exist_ok=True)
    r = run(["wixl", "-a", "x86", "-D", "KeloFiles=Kelo", "-o", "other.msi", "other.wxs",
             os.path.join(WINDOWS, "kelo-components.wxs")], cwd=folder)
    expect(r.returncode == 0, "wixl: %s" % r.stderr.decode()[-400:])
    components = {r[0] for r in table(os.path.join(folder, "other.msi"), "Component")}
    expect({"Enroller", "ConfigXml", "Licenses"} <= components, "components: %s" % components)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", required=True, help="scratch folder (emptied first)")
    ap.add_argument("--ca", help="the authority that the installer's signature must chain to")
    ap.add_argument("--msi")
    ap.add_argument("--zip")
    ap.add_argument("-k", dest="filter", help="run only tests whose name holds this text")
    args = ap.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    m = Msi(args)
    selected = [t for t in TESTS if not args.filter or args.filter in t.__name__]
    failures = 0
    # Each case has its prefix of its own: they run side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        futures = {pool.submit(t, m): t for t in selected}
        for future in concurrent.futures.as_completed(futures):
            t = futures[future]
            try:
                future.result()
                print("PASS %s" % t.__name__, flush=True)
            except Exception as e:  # one report per test, then the next
                failures += 1
                print("FAIL %s: %s" % (t.__name__, e), flush=True)
                if not isinstance(e, AssertionError):
                    traceback.print_exception(e)
    print("%d of %d installer tests passed" % (len(selected) - failures, len(selected)))
    if not failures:
        shutil.rmtree(args.work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
