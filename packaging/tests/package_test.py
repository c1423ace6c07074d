#!/usr/bin/env python3
"""The packages in build/package as a user meets them.

Windows: the zip unpacked into C:\\Program Files of a new Wine prefix of its own; the enroller
binds from an operator's folder against the stand-in cloud center, Driver.dll answers a C caller,
urlrelay.dll relays in the stand-in host, the versions are read with GetFileVersionInfo, every
import is the system's or the zip's, every signature verifies, gdb finds the debug information.
Linux: the Debian package's file list, and its contents extracted into a scratch root, where the
enroller binds and the manual page renders.

Usage: package_test.py --work <folder> [--ca <signing authority, PEM>]
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import traceback
import zipfile
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "enroller", "tests", "e2e"))
import e2e  # noqa: E402  (the enroller's end-to-end harness: stand-in, console, checks)

sys.path.insert(0, os.path.join(ROOT, "testsupport"))
from kelo_testing import WineBox  # noqa: E402
RELAY_TEST = os.path.join(ROOT, "urlrelay", "tests", "e2e_relay.py")
LOCALE = "zh_CN.UTF-8"  # code page 936, as on the product's servers
DELIVERABLES = ["enroller.exe", "parchment.dll", "Driver.dll", "urlrelay.dll"]
HOST_PROVIDED = {"urlrelay.dll": {"base.dll"}}  # the framework library is the host product's
DESCRIPTIONS = {
    "enroller.exe": "Kelo cloud enrolment console",
    "parchment.dll": "Kelo XML document library",
    "Driver.dll": "Kelo driver management library",
    "urlrelay.dll": "Kelo web-filter notification plug-in",
}
# Per license file, a text that its component's copyright file holds.
LICENSES = {
    "openssl": "OpenSSL", "curl": "curl", "jsoncpp": "JsonCpp", "pugixml": "pugixml",
    "ace": "ACE", "gcc-runtime": "GCC RUNTIME LIBRARY EXCEPTION", "winpthreads": "winpthreads",
}
# A function of each binary and the source file gdb must name for it from the debug zip.
DEBUG_LINES = {
    "enroller.exe": ("RunBind", "enroller/src/cloud/bind.cpp"),
    "parchment.dll": ("newXmlDocument", "standins/parchment/parchment.cpp"),
    "Driver.dll": ("CDriverManagerImpl::install_driver", "driver/src/driver_manager_impl.cpp"),
    "urlrelay.dll": ("rpc_ireal_INotifyWebFilter", "urlrelay/src/notify_filter_s.cpp"),
}


def cache(preset, name):
    with open(os.path.join(ROOT, "build", preset, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise RuntimeError("%s is not in build/%s/CMakeCache.txt" % (name, preset))


def c_compiler(preset):
    """The C compiler that CMake found for the build (a toolchain file sets it, not the cache)."""
    files = glob.glob(os.path.join(ROOT, "build", preset, "CMakeFiles", "*", "CMakeCCompiler.cmake"))
    for path in files:
        m = re.search(r'set\(CMAKE_C_COMPILER "([^"]+)"\)', open(path).read())
        if m:
            return m.group(1)
    raise RuntimeError("no C compiler recorded in build/%s" % preset)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def expect(ok, message):
    if not ok:
        raise AssertionError(message)


def imports(objdump, path):
    out = run([objdump, "-p", path], check=True).stdout.decode()
    return re.findall(r"^\s*DLL Name: (\S+)", out, re.M)


def sections(objdump, path):
    out = run([objdump, "-h", path], check=True).stdout.decode()
    return set(re.findall(r"^\s*\d+\s+(\S+)", out, re.M))


class Packages:
    def __init__(self, args):
        self.work = os.path.abspath(args.work)
        self.ca = args.ca
        self.version = cache("win32-package", "CMAKE_PROJECT_VERSION")
        self.label = cache("win32-package", "KELO_VERSION_LABEL")
        self.objdump = cache("win32-package", "CMAKE_OBJDUMP")
        self.cc = c_compiler("win32-package")
        self.winbin = os.path.join(ROOT, "build", "win32-package", "bin")
        out = os.path.join(ROOT, "build", "package")
        self.zip = os.path.join(out, "kelo-%s-win32.zip" % self.label)
        self.debug_zip = os.path.join(out, "kelo-%s-win32-debug.zip" % self.label)
        self.deb_version = self.label.replace("-", "~")
        arch = run(["dpkg", "--print-architecture"], check=True).stdout.decode().strip()
        self.deb = os.path.join(out, "kelo-enroller_%s_%s.deb" % (self.deb_version, arch))
        self.multiarch = run(["gcc", "-print-multiarch"], check=True).stdout.decode().strip()
        # A prefix of its own (from a template of its own), the zip installed in it, the debug
        # zip unpacked apart.
        self.wine_base = os.path.join(self.work, "wine")
        self.box = WineBox(self.wine_base, os.path.join(self.work, "box"), locale=LOCALE)
        self.drive_c = os.path.join(self.box.folder, "prefix", "drive_c")
        self.installed = os.path.join(self.drive_c, "Program Files", "Kelo")
        self.unpacked = os.path.join(self.work, "unpacked")
        self.deb_root = os.path.join(self.work, "deb-root")

    def wine(self, program, *args, **kw):
        env = dict(os.environ, LC_ALL=LOCALE)
        return run(self.box.launcher() + [program] + list(args), env=env, **kw)

    def names(self):
        with zipfile.ZipFile(self.zip) as z:
            return [n for n in z.namelist() if not n.endswith("/")]

    def binaries(self):
        return sorted(n.split("/", 1)[1] for n in self.names()
                      if n.lower().endswith((".exe", ".dll")))

    def compile(self, source, name, *libs):
        out = os.path.join(self.work, name)
        r = run([self.cc, "-O2", "-static", "-I", os.path.join(ROOT, "testsupport"), "-o", out,
                 source] + list(libs))
        expect(r.returncode == 0, "compiling %s: %s" % (source, r.stderr.decode()))
        return out

    def bind_case(self, samples):
        """The operator's way: the sample settings copied into the working folder, the address
        of the cloud center and its authority's file filled in."""
        with open(os.path.join(samples, "config.xml"), encoding="utf-8") as f:
            config = f.read()
        with open(os.path.join(samples, "config", "other", "statistical.xml"),
                  encoding="utf-8") as f:
            statistical = f.read()
        expect("center.example:8443" in config and 'name="cloud_center_ca" value=""' in config,
               "the sample config.xml lacks the settings to fill in")

        def filled(address):
            return config.replace("center.example:8443", address).replace(
                'name="cloud_center_ca" value=""', 'name="cloud_center_ca" value="ca.pem"')
        return e2e.Case("operator-bind", "alice\nsecret\n", e2e.SUCCESS,
                        files={"config.xml": filled, "config/other/statistical.xml": statistical},
                        checks=[e2e.check_registration(version=self.label, package="0"),
                                e2e.check_logout_follows])

    def bind(self, enroller, work, samples, prefix=None):
        harness = e2e.Harness(argparse.Namespace(
            enroller=enroller, client=None, locale=None, wine_prefix=prefix, work=work))
        case = self.bind_case(samples)
        outcome = harness.run(case)
        harness.check(case, outcome)
        harness.discard(case)


TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def zip_holds_the_deliverables_and_nothing_else(p):
    names = p.names()
    expect(all(n.startswith("Kelo/") for n in names), "files outside the folder Kelo: %s" % names)
    binaries = p.binaries()
    for b in DELIVERABLES:
        expect(b in binaries, "%s is missing" % b)
    programs = [b for b in binaries if b.lower().endswith(".exe")]
    expect(programs == ["enroller.exe"], "programs in the zip: %s" % programs)
    # Every other DLL is one that a packaged binary imports: a runtime library, no stand-in.
    imported = {d.lower() for b in binaries for d in imports(p.objdump, os.path.join(p.installed, b))}
    for b in binaries:
        expect(b in DELIVERABLES or b.lower() in imported, "%s is imported by nothing" % b)
        expect(b.lower() != "base.dll", "the framework stand-in is in the zip")
    others = sorted(set(names) - {"Kelo/" + b for b in binaries})
    want = sorted(["Kelo/README.txt", "Kelo/config.xml", "Kelo/config/other/statistical.xml"]
                  + ["Kelo/licenses/%s.txt" % n for n in LICENSES])
    expect(others == want, "other files %s, expected %s" % (others, want))


@test
def zip_texts_are_windows_texts_with_the_settings(p):
    with zipfile.ZipFile(p.zip) as z:
        texts = {n: z.read(n) for n in p.names() if not n.lower().endswith((".exe", ".dll"))}
    for name, data in texts.items():
        expect(data and data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""),
               "%s does not end every line with CR LF" % name)
    config = texts["Kelo/config.xml"].decode("utf-8")
    for setting in ("cloud_center", "cloud_center_ca", "version"):
        expect(re.search(r'<!--(?:(?!-->).)+-->\s*<var name="%s"' % setting, config, re.S),
               "config.xml: no commented setting %s" % setting)
    expect('name="version" value="%s"' % p.label in config, "config.xml: version not filled in")
    expect(b"<packageNum>" in texts["Kelo/config/other/statistical.xml"], "no packageNum")
    guide = texts["Kelo/README.txt"].decode("utf-8")
    expect("C:\\Program Files\\Kelo" in guide and p.label in guide, "the guide lacks the install")
    for part in ("--password-file", "--check", "--forget-mark", "[-1]", "[-3]", "[-10]"):
        expect(part in guide, "the guide lacks %r" % part)
    for name, marker in LICENSES.items():
        text = texts["Kelo/licenses/%s.txt" % name].decode("utf-8", "replace")
        expect(marker in text, "licenses/%s.txt does not look like its license" % name)


@test
def binaries_are_stripped_and_gdb_finds_their_debug_information(p):
    with zipfile.ZipFile(p.debug_zip) as z:
        debug = sorted(n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/"))
    # Each deliverable's, and those of the runtime DLLs that carry any.
    binaries = p.binaries()
    expect(set(b + ".debug" for b in DELIVERABLES) <= set(debug) <= set(
        b + ".debug" for b in binaries), "debug zip holds %s for %s" % (debug, binaries))
    for b in binaries:
        path = os.path.join(p.unpacked, b)
        found = sections(p.objdump, path)
        expect(not any(s.startswith(".debug_") for s in found), "%s is not stripped" % b)
        if b + ".debug" not in debug:
            continue
        link = os.path.join(p.work, "debuglink")
        run([cache("win32-package", "CMAKE_OBJCOPY"), "--dump-section",
             ".gnu_debuglink=" + link, path], check=True)
        data = open(link, "rb").read()
        name = data[:data.index(b"\0")].decode()
        crc = int.from_bytes(data[-4:], "little")
        target = open(os.path.join(p.unpacked, name), "rb").read()
        expect(name == b + ".debug" and zlib.crc32(target) == crc,
               "%s links %s (checksum %08x, the file's %08x)" % (b, name, crc,
                                                                zlib.crc32(target)))
    for b, (function, source) in DEBUG_LINES.items():
        r = run(["gdb", "-batch", "-nx", "-ex", "info line " + function, b], cwd=p.unpacked)
        out = r.stdout.decode()
        expect(source in out, "gdb on %s: %s" % (b, (out + r.stderr.decode())[-300:]))


@test
def signatures_verify(p):
    if not p.ca:
        print("  (no signing authority given: not signed)")
        return
    for b in p.binaries():
        r = run(["osslsigncode", "verify", "-CAfile", p.ca, "-in", os.path.join(p.installed, b)])
        out = r.stdout.decode()
        expect(r.returncode == 0 and "Signature verification: ok" in out,
               "%s: %s" % (b, out[-400:] + r.stderr.decode()[-200:]))


@test
def every_import_is_the_systems_or_in_the_zip(p):
    windows = os.path.join(p.drive_c, "windows")
    system = os.path.join(windows, "syswow64")
    if not os.path.isdir(system):
        system = os.path.join(windows, "system32")
    shipped = {n.lower() for n in os.listdir(system)}
    binaries = {b.lower() for b in p.binaries()}
    for b in p.binaries():
        for dll in imports(p.objdump, os.path.join(p.installed, b)):
            d = dll.lower()
            expect(d in binaries or d in shipped or d in HOST_PROVIDED.get(b, ()),
                   "%s imports %s, which is neither in the zip nor Windows'" % (b, dll))


@test
def versions_read_through_get_file_version_info(p):
    reader = p.compile(os.path.join(ROOT, "packaging", "tests", "file_version.c"),
                       "file_version.exe", "-lversion")
    paths = ["C:\\Program Files\\Kelo\\" + b for b in DELIVERABLES]
    r = p.wine(reader, *paths)
    lines = r.stdout.decode("latin-1").replace("\r", "").splitlines()
    expect(r.returncode == 0 and len(lines) == len(paths),
           "version reader: exit %d, %r %r" % (r.returncode, lines, r.stderr[-300:]))
    numeric = p.version + ".0"
    for b, line in zip(DELIVERABLES, lines):
        want = ["C:\\Program Files\\Kelo\\" + b, numeric, numeric, "Kelo", p.label, p.version, b,
                DESCRIPTIONS[b]]
        expect(line.split("|") == want, "%s: %s, expected %s" % (b, line, "|".join(want)))


@test
def enroller_binds_from_an_operators_folder(p):
    p.bind(os.path.join(p.installed, "enroller.exe"), os.path.join(p.work, "bind-wine"),
           p.installed, prefix=p.wine_base)


@test
def driver_answers_the_slot_caller(p):
    caller = p.compile(os.path.join(ROOT, "driver", "tests", "driver_host.c"), "driver_host.exe")
    # A prefix without the driver services: starting the first one finds it missing.
    r = p.wine(caller, "C:\\Program Files\\Kelo\\Driver.dll", "init=0", "uninit", "install=0",
               "uninstall=0", "start=10", "stop=10", "destroy=0", "init=0", "start=10")
    expect(r.returncode == 0, "driver_host: exit %d\n%s" % (r.returncode, r.stdout.decode()))


@test
def urlrelay_relays_in_the_stand_in_host(p):
    r = run([sys.executable, RELAY_TEST, "--host", os.path.join(p.winbin, "fwhost.exe"),
             "--agent", os.path.join(p.winbin, "notify_agent.exe"),
             "--plugin", "C:\\Program Files\\Kelo\\urlrelay.dll", "--endpoint", "127.0.0.1:0",
             "--wine-prefix", p.wine_base, "--wine-box", p.box.folder],
            env=dict(os.environ, LC_ALL=LOCALE))
    expect(r.returncode == 0, "relay: %s" % (r.stdout + r.stderr).decode()[-600:])


def deb_expected_paths(p):
    lib = "./usr/lib/%s/kelo/" % p.multiarch
    doc = "./usr/share/doc/kelo-enroller/"
    return {
        "./usr/bin/kelo-enroller": "-rwxr-xr-x",
        lib + "libparchment.so": "-rw-r--r--",
        doc + "copyright": "-rw-r--r--",
        doc + "changelog.gz": "-rw-r--r--",
        doc + "examples/config.xml": "-rw-r--r--",
        doc + "examples/config/other/statistical.xml": "-rw-r--r--",
        "./usr/share/man/man1/kelo-enroller.1.gz": "-rw-r--r--",
        "./var/lib/kelo/": "drwxr-xr-x",
    }


@test
def deb_holds_its_files_with_their_modes(p):
    listing = run(["dpkg-deb", "-c", p.deb], check=True).stdout.decode().splitlines()
    entries = {}
    for line in listing:
        mode, owner, _, _, _, path = line.split(None, 5)
        entries[path] = (mode, owner)
    files = {k: v for k, v in entries.items() if not v[0].startswith("d")}
    want = deb_expected_paths(p)
    expect(sorted(files) == sorted(k for k in want if not k.endswith("/")),
           "files of the package: %s" % sorted(files))
    for path, mode in want.items():
        expect(entries.get(path) == (mode, "root/root"),
               "%s: %s, expected %s root/root" % (path, entries.get(path), mode))
    fields = run(["dpkg-deb", "-f", p.deb, "Package", "Version", "Depends"],
                 check=True).stdout.decode()
    expect("Package: kelo-enroller" in fields and "Version: %s\n" % p.deb_version in fields,
           "control fields: %s" % fields)
    for dep in ("libcurl4", "libssl3", "libjsoncpp25"):
        expect(dep in fields, "Depends lacks %s: %s" % (dep, fields))
    copyright_text = open(os.path.join(p.deb_root, "usr/share/doc/kelo-enroller/copyright")).read()
    for name in ("ACE", "pugixml", "libcurl4", "libssl3", "libjsoncpp25", "libstdc++6"):
        expect(name in copyright_text, "the copyright file does not name %s" % name)


@test
def deb_enroller_binds_where_extracted(p):
    program = os.path.join(p.deb_root, "usr", "bin", "kelo-enroller")
    dyn = run(["readelf", "-d", program], check=True).stdout.decode()
    expect("(RUNPATH)" in dyn and "[$ORIGIN/" in dyn, "no relative RUNPATH: %s" % dyn)
    p.bind(program, os.path.join(p.work, "bind-deb"),
           os.path.join(p.deb_root, "usr", "share", "doc", "kelo-enroller", "examples"))


@test
def deb_manual_page_renders(p):
    page = os.path.join(p.deb_root, "usr", "share", "man", "man1", "kelo-enroller.1.gz")
    r = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
    out = r.stdout.decode()
    expect(r.returncode == 0 and not r.stderr, "man: exit %d, %s" % (r.returncode, r.stderr))
    for part in ("kelo-enroller - enrol", "KELO_STATE_DIR", "/var/lib/kelo/mark", p.label,
                 "--password-file", "--check", "--forget-mark", "OUTCOMES", "CAUSE LINES"):
        expect(part in out, "the manual page lacks %r" % part)


def prepare(p):
    shutil.rmtree(p.work, ignore_errors=True)
    os.makedirs(p.work)
    # A new prefix of its own (wine-run takes drive Z: away), the zip unpacked as an operator
    # would, and apart from it the zip and the debug zip together, as one debugging would.
    r = subprocess.run(p.box.launcher() + ["--prepare"], env=dict(os.environ, LC_ALL=LOCALE))
    expect(r.returncode == 0, "the Wine prefix was not made")
    for z, into in ((p.zip, os.path.join(p.drive_c, "Program Files")),
                    (p.zip, p.work), (p.debug_zip, p.work)):
        with zipfile.ZipFile(z) as f:
            f.extractall(into)
    os.rename(os.path.join(p.work, "Kelo"), p.unpacked)
    run(["dpkg-deb", "-x", p.deb, p.deb_root], check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", required=True, help="scratch folder (emptied first)")
    ap.add_argument("--ca", help="the authority that the signatures must chain to (PEM)")
    ap.add_argument("-k", dest="filter", help="run only tests whose name holds this text")
    args = ap.parse_args()
    p = Packages(args)
    for path in (p.zip, p.debug_zip, p.deb):
        expect(os.path.exists(path), "%s was not made (scripts/package)" % path)
    prepare(p)
    failures = 0
    selected = [t for t in TESTS if not args.filter or args.filter in t.__name__]
    for t in selected:
        try:
            t(p)
            print("PASS %s" % t.__name__, flush=True)
        except Exception as e:  # one report per test, then the next
            failures += 1
            print("FAIL %s: %s" % (t.__name__, e), flush=True)
            if not isinstance(e, AssertionError):
                traceback.print_exc()
    print("%d of %d package tests passed" % (len(selected) - failures, len(selected)))
    if not failures:
        p.box.remove()  # a failed run's prefix stays to look at
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
