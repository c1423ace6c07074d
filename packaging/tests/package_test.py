#!/usr/bin/env python3
"""The packages in build/package as a user meets them.

Windows: the zip unpacked into C:\\Program Files of a new Wine prefix of its own; the enroller
binds from an operator's folder against the stand-in cloud center, Driver.dll answers a C caller,
urlrelay.dll relays in the stand-in host, the versions are read with GetFileVersionInfo, every
import is the system's or the zip's, every signature verifies, gdb finds the debug information.
Linux: the Debian package's file list, and its contents extracted into a scratch root, where the
enroller binds and the manual page renders.
Both: the software bill of materials each carries (sbom.spdx.json) is well-formed SPDX 2.3, lists
every shipped file with its SHA-256, and names the components with the versions the build used.

Usage: package_test.py --work <folder> [--ca <signing authority, PEM>]
"""

import argparse
import copy
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time
import traceback
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guide_commands  # noqa: E402
import spdx_check  # noqa: E402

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
    "parchment.dll": ("newXmlDocument", "parchment/parchment.cpp"),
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
    want = sorted(["Kelo/README.txt", "Kelo/config.xml", "Kelo/config/other/statistical.xml",
                   "Kelo/sbom.spdx.json"] + ["Kelo/licenses/%s.txt" % n for n in LICENSES])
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
def windows_openssl_offers_debians_default_suites(p):
    source = os.path.join(ROOT, "packaging", "tests", "tls_suites.c")
    deps = cache("win32-package", "KELO_WINDEPS")
    windows = p.compile(source, "tls_suites.exe", "-I", os.path.join(deps, "include"),
                        "-L", os.path.join(deps, "lib"), "-lssl", "-lcrypto", "-lws2_32",
                        "-lcrypt32", "-luser32", "-ladvapi32")
    native = os.path.join(p.work, "tls_suites")
    r = run(["gcc", "-o", native, source, "-lssl", "-lcrypto"])
    expect(r.returncode == 0, "compiling the native lister: %s" % r.stderr.decode())
    r = p.wine(windows)
    offered = r.stdout.decode().replace("\r", "").splitlines()
    expect(r.returncode == 0 and offered, "tls_suites.exe: exit %d" % r.returncode)
    debian = run([native], check=True).stdout.decode().splitlines()
    expect(offered == debian, "the Windows OpenSSL offers %s, Debian's %s" % (offered, debian))
    expect("security level 2" in offered, "security level: %s" % offered[-1])
    for protocol in ("TLS_AES_256_GCM_SHA384", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"):
        expect(protocol in offered, "%s (TLS %s) is not offered" % (
            protocol, "1.3" if protocol.count("_") == 3 else "1.2"))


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
        doc + "sbom.spdx.json": "-rw-r--r--",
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


@test
def readme_txt_commands_run_as_written(p):
    guide_commands.readme_txt_commands_run_as_written(p)


@test
def manual_page_commands_run_as_written(p):
    guide_commands.manual_page_commands_run_as_written(p)


# What each Windows deliverable links in, by the names of the bill of materials' components.
ZIP_LINKS = {
    "enroller.exe": {"STATIC_LINK": {"OpenSSL", "libcurl", "ACE", "JsonCpp", "pugixml"},
                     "DYNAMIC_LINK": {"gcc-mingw-w64-i686-posix-runtime", "mingw-w64-i686-dev"}},
    "parchment.dll": {"STATIC_LINK": {"pugixml"},
                      "DYNAMIC_LINK": {"gcc-mingw-w64-i686-posix-runtime"}},
    "Driver.dll": {"STATIC_LINK": {"g++-mingw-w64-i686-win32"}, "DYNAMIC_LINK": set()},
    "urlrelay.dll": {"STATIC_LINK": set(), "DYNAMIC_LINK": {"gcc-mingw-w64-i686-posix-runtime"}},
}


def dpkg_version(package):
    """The installed version of a package (of this machine's architecture, where it has one)."""
    native = run(["dpkg", "--print-architecture"], check=True).stdout.decode().strip()
    for name in (package + ":" + native, package):
        r = run(["dpkg-query", "-W", "-f=${Version}", name])
        if r.returncode == 0 and r.stdout:
            return r.stdout.decode()
    raise AssertionError("%s is not installed" % package)


def upstream(version):
    """The upstream part of a Debian version: no epoch, no Debian revision."""
    return version.split(":", 1)[-1].rsplit("-", 1)[0]


def tree_digests(root):
    """{"./<path below root>": SHA-256} of every file below root."""
    digests = {}
    for at, _, names in os.walk(root):
        for n in names:
            path = os.path.join(at, n)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            digests["./" + rel] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return digests


def check_sbom(doc, shipped):
    """The document is valid SPDX 2.3 and lists exactly the shipped files ({name: SHA-256}, the
    document itself left out) by their SHA-256; returns its components by name and the links
    {(file's base name, relationship type): {names}}."""
    errors = spdx_check.validate(doc)
    expect(not errors, "sbom.spdx.json is not valid SPDX 2.3:\n  " + "\n  ".join(errors[:20]))
    listed = {f["fileName"]: {c["algorithm"]: c["checksumValue"] for c in f["checksums"]}
              for f in doc["files"]}
    expect(sorted(listed) == sorted(shipped), "sbom.spdx.json lists %s, the package holds %s" % (
        sorted(set(listed) - set(shipped)), sorted(set(shipped) - set(listed))))
    for name, sha in shipped.items():
        expect(listed[name].get("SHA256") == sha, "sbom.spdx.json: %s listed with SHA-256 %s, "
               "the file's is %s" % (name, listed[name].get("SHA256"), sha))
    names = {x["SPDXID"]: x.get("name", x.get("fileName")) for x in doc["packages"] + doc["files"]}
    names["SPDXRef-DOCUMENT"] = "the document"
    components = {x["name"]: x for x in doc["packages"]}
    links = {}
    for r in doc["relationships"]:
        key = (names[r["spdxElementId"]].rsplit("/", 1)[-1], r["relationshipType"])
        links.setdefault(key, set()).add(names[r["relatedSpdxElement"]])
    return components, links


@test
def zip_sbom_names_every_file_and_what_each_binary_links(p):
    doc = json.load(open(os.path.join(p.installed, "sbom.spdx.json"), encoding="utf-8"))
    with zipfile.ZipFile(p.zip) as z:
        shipped = {"./" + n: hashlib.sha256(z.read(n)).hexdigest() for n in p.names()
                   if n != "Kelo/sbom.spdx.json"}
    components, links = check_sbom(doc, shipped)
    for binary, kinds in ZIP_LINKS.items():
        for kind, want in kinds.items():
            got = links.get((binary, kind), set())
            expect(got == want, "%s %s: %s, expected %s" % (binary, kind, sorted(got), sorted(want)))
    # The versions are those the build used: the Debian versions of the installed toolchain's
    # packages, and OpenSSL's as enroller.exe itself reports it (OpenSSL_version's text).
    for name in ("gcc-mingw-w64-i686-posix-runtime", "mingw-w64-i686-dev",
                 "g++-mingw-w64-i686-win32"):
        expect(components[name]["versionInfo"] == dpkg_version(name),
               "%s: %s, installed %s" % (name, components[name]["versionInfo"], dpkg_version(name)))
    enroller = open(os.path.join(p.installed, "enroller.exe"), "rb").read()
    reported = set(re.findall(rb"OpenSSL (\d+\.\d+\.\d+[a-z]*) \d{1,2} [A-Z][a-z]{2} \d{4}", enroller))
    expect(len(reported) == 1, "enroller.exe reports OpenSSL versions %s" % reported)
    ssl = components["OpenSSL"]["versionInfo"]
    expect(upstream(ssl) == reported.pop().decode(),
           "sbom.spdx.json: OpenSSL %s, enroller.exe reports %s" % (ssl, reported))
    # Everything carries the one time of the sources: the document, the zip's entries and the
    # build date of the plug-in's log lines.
    created = time.strptime(doc["creationInfo"]["created"], "%Y-%m-%dT%H:%M:%SZ")
    with zipfile.ZipFile(p.zip) as z:
        stamps = {i.date_time for i in z.infolist()}
    # A zip's times count in steps of two seconds.
    in_zip = tuple(created[:5]) + (created.tm_sec // 2 * 2,)
    expect(stamps == {in_zip}, "zip entries dated %s, the document %s" % (
        sorted(stamps), doc["creationInfo"]["created"]))
    built = time.strftime("%b ", created).encode() + ("%2d" % created.tm_mday).encode() + \
        time.strftime(" %Y", created).encode()
    relay = open(os.path.join(p.installed, "urlrelay.dll"), "rb").read()
    expect(built in relay, "urlrelay.dll does not carry the build date %s" % built.decode())


@test
def deb_sbom_names_its_files_and_the_debian_packages_it_loads(p):
    doc = json.load(open(os.path.join(p.deb_root, "usr/share/doc/kelo-enroller/sbom.spdx.json"),
                         encoding="utf-8"))
    shipped = tree_digests(p.deb_root)
    del shipped["./usr/share/doc/kelo-enroller/sbom.spdx.json"]
    components, links = check_sbom(doc, shipped)
    loaded = links.get(("kelo-enroller", "DYNAMIC_LINK"), set())
    for package in ("libcurl4", "libssl3", "libjsoncpp25", "libstdc++6", "libc6"):
        expect(package in loaded, "kelo-enroller loads nothing of %s: %s" % (package, loaded))
        expect(components[package]["versionInfo"] == dpkg_version(package),
               "%s: %s, installed %s" % (package, components[package]["versionInfo"],
                                         dpkg_version(package)))
    expect("ACE" in links.get(("kelo-enroller", "STATIC_LINK"), set()),
           "kelo-enroller links no ACE statically: %s" % links)


# Faults the check of the documents must find, each made in a copy of the zip's document.
SPDX_FAULTS = [
    ("no creation time", lambda d: d["creationInfo"].pop("created")),
    ("SPDX 2.2", lambda d: d.update(spdxVersion="SPDX-2.2")),
    ("a relationship of no such type", lambda d: d["relationships"][-1].update(
        relationshipType="LINKS")),
    ("a relationship to nothing defined", lambda d: d["relationships"][-1].update(
        relatedSpdxElement="SPDXRef-Package-none")),
    ("a licence that is no identifier", lambda d: d["packages"][1].update(
        licenseDeclared="Apache 2")),
    ("an unfinished licence expression", lambda d: d["packages"][1].update(
        licenseDeclared="MIT AND")),
    ("a file without its SHA-1", lambda d: d["files"][0].update(checksums=[
        c for c in d["files"][0]["checksums"] if c["algorithm"] != "SHA1"])),
    ("a checksum of the wrong length", lambda d: d["files"][0]["checksums"][0].update(
        checksumValue="abc")),
    ("an identifier twice", lambda d: d["files"][1].update(SPDXID=d["files"][0]["SPDXID"])),
    ("a field SPDX does not define", lambda d: d["packages"][0].update(version="1")),
    ("files analysed without a verification code", lambda d: d["packages"][0].pop(
        "packageVerificationCode")),
]


@test
def sbom_check_finds_each_kind_of_fault(p):
    doc = json.load(open(os.path.join(p.installed, "sbom.spdx.json"), encoding="utf-8"))
    for what, spoil in SPDX_FAULTS:
        spoilt = copy.deepcopy(doc)
        spoil(spoilt)
        expect(spdx_check.validate(spoilt), "the check passes a document with %s" % what)


def prepare(p):
    # A failed run's prefix stays with its Wine processes: they end, and the server is gone, before
    # the folder goes.
    p.box.remove()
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
