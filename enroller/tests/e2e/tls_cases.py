#!/usr/bin/env python3
"""TLS of the real enroller against the stand-in cloud center on loopback: protocol versions,
revocation addresses that lead nowhere, broken authority settings, certificates with one fault
each (against the CA file, and under Wine against the system's stores), peers that send what no
certificate is, and the cause line each failure leaves on standard error.

Under Wine each case runs in a Wine prefix of its own, as the end-to-end suite's do, so a case
may add the test authorities to the machine's stores (the root to ROOT, the issuing authority to
CA), or lock the root store, without any other case seeing it.

Native:  tls_cases.py --enroller build/linux/bin/enroller
Windows: tls_cases.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
         (the root store helpers root_store_add.exe and root_store_lock.exe beside the enroller)
"""

import argparse
import os
import re
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import (COMMUNICATION, SUCCESS, Case, check_no_traffic, config_trusting, expect,  # noqa: E402
                 failed)

TYPED = "alice\nsecret\n"
BIND = ["login", "upload_register_machine", "login_out"]
REFUSED = failed(COMMUNICATION, -3)

# The trusts a cause names.
FILE_TRUST = "CA 文件 ./ca.pem 中"
SYSTEM_TRUST = "系统的受信任证书存储中"


NO_FILE = {"config.xml": config_trusting(None)}


def check_bound_over(version=None):
    """Login, upload and logout reached the stand-in in turn, each over this TLS version."""
    def check(run):
        endpoints = [r["endpoint"] for r in run.records]
        expect(endpoints == BIND, "requests %s, expected %s" % (endpoints, BIND))
        versions = {r["tls_version"] for r in run.records}
        expect(version is None or versions == {version},
               "TLS versions %s, expected %s" % (sorted(map(str, versions)), version))
    return check


def check_cause(pattern):
    """The enroller's standard error holds the cause line: a regular expression over the text in
    the run's code page (the port of the stand-in as PORT)."""
    def check(run):
        text = run.stderr.decode("gbk" if run.windows else "utf-8", "replace")
        want = re.escape(pattern).replace("PORT", r"\d+")
        expect(re.search(want, text), "no cause %r on standard error: %r" % (pattern, text[-400:]))
    return check


def in_system_stores(case, locked=False, issuer=True):
    """Under Wine the case runs in its own prefix with the test root (ca.pem) added to the
    machine's root store and, if `issuer`, the issuing authority to its intermediate store (CA),
    and with the root store then made unopenable if `locked`; natively the case does not run."""
    case.stores = [("ca.pem", "ROOT")] + ([("issuing-ca.pem", "CA")] if issuer else [])
    case.root_store_locked = locked
    case.native = False
    return case


def make_silent_issuer_leaf(certs, folder, port):
    """A leaf for localhost (leaf.pem, leaf.key in `folder`) below an issuer that no store holds
    and the server does not send, whose address in the leaf is a loopback port that accepts and
    never answers: a chain engine that fetches it waits there."""
    os.makedirs(folder, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    with open(os.path.join(folder, "issuer.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
    with open(os.path.join(folder, "leaf.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "authorityInfoAccess=caIssuers;URI:http://127.0.0.1:%d/issuer.cer\n" % port)
    for name, subject, authority in (("issuer", "Kelo Silent Issuer", None),
                                     ("leaf", "localhost", "issuer")):
        run("req", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", "/CN=" + subject,
            "-keyout", name + ".key", "-out", name + ".csr")
        ca = [os.path.join(certs, "ca.pem"), os.path.join(certs, "ca.key")] if authority is None \
            else [authority + ".pem", authority + ".key"]
        run("x509", "-req", "-in", name + ".csr", "-CA", ca[0], "-CAkey", ca[1],
            "-CAcreateserial", "-sha256", "-days", "30", "-extfile", name + ".ext",
            "-out", name + ".pem")


class SilentPort:
    """A loopback port that accepts and never answers; each connection is closed unanswered
    after `hold` seconds, past the transfer's limit, so that a fetch without a bound of its own
    still ends. Counts the connections it took."""

    def __init__(self, hold):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.hold, self.taken, self.open = hold, [], True
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while self.open:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.taken.append(time.monotonic())
            threading.Timer(self.hold, connection.close).start()

    def close(self):
        self.open = False
        self.socket.close()


def check_fetch_of_silent_issuer(run):
    """The system's chain engine went to the issuer's address; the bind then ended, refused.
    Prints how long the bind took: within the transfer's 10-second limit where the engine keeps
    the retrieval bound it is given."""
    print("NOTE silent issuer: the chain engine fetched the issuer's address: %s; the bind took "
          "%.1f s" % ("yes" if run.fetched else "no", run.bind_seconds or -1), flush=True)
    expect(run.fetched, "the chain engine never went to the issuer's address")


def silent_issuer(case):
    case.silent_issuer = True
    return case


def refused(name, cert_set="server", cause="", **options):
    return Case(name, TYPED, REFUSED, cert_set=cert_set,
                checks=[check_no_traffic, check_cause(cause)], **options)


# A setting naming a file that gives no authority: (case name, file, its content or None for
# none, a folder for "/"), and the cause it leaves.
BROKEN_AUTHORITY_FILES = [
    ("missing", "absent.pem", None, "CA 文件 ./absent.pem 不存在"),
    ("empty", "empty.pem", "", "CA 文件 ./empty.pem 为空"),
    ("without-pem", "notes.pem", "no certificate in here\n", "CA 文件 ./notes.pem 中没有可用的证书"),
    ("certificate-block-of-junk", "junk.pem",
     "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n",
     "CA 文件 ./junk.pem 中没有可用的证书"),
    ("folder", "authorities", "/", "CA 文件 ./authorities 是一个文件夹"),
]

# Certificates with one fault each, below the issuing authority: (fault, the stand-in's
# certificate, the cause by the trust it is judged against). Against the CA file the stand-in
# sends the issuer too, so that only the fault itself can refuse it.
FAULTS = [
    ("expired", "issued-expired",
     "云中心的证书已过期（有效期 2020-01-01 00:00:00 UTC 至 2020-02-01 00:00:00 UTC）"),
    ("not-yet-valid", "issued-not-yet-valid",
     "云中心的证书尚未生效（有效期 2090-01-01 00:00:00 UTC 至 2091-01-01 00:00:00 UTC）"),
    ("name-of-another-host", "issued-otherhost",
     "云中心的证书不属于主机 localhost（证书中的名称：otherhost.invalid）"),
    ("client-authentication-only", "issued-client-auth",
     "云中心的证书未通过校验：unsuitable certificate purpose"),
    ("rsa-1024", "issued-rsa1024", "云中心的证书密钥强度不足（RSA 1024 位）"),
    ("signed-with-sha1", "issued-sha1", "云中心的证书签名算法强度不足"),
]
# Faults of the chain's own making, sent whole by the stand-in.
CHAIN_FAULTS = [
    ("self-signed", "self-signed", "云中心的证书不受信任：签发机构不在{trust}"),
    ("issuer-not-a-ca", "under-not-a-ca", "云中心的证书未通过校验：invalid CA certificate"),
    ("outside-name-constraint", "outside-constraint",
     "云中心的证书未通过校验：permitted subtree violation"),
]
# What peers send in place of a chain to a trusted root: none of it may bind or crash.
HOSTILE_PEERS = [
    ("garbage-certificates", {"server_options": ["--raw-certificates", "CERTS/garbage.hex"]},
     "与云中心的 TLS 握手失败"),
    ("64-kib-certificate", {"cert_set": "huge"}, "云中心的证书不受信任：签发机构不在{trust}"),
    ("50-certificates-to-no-trusted-root", {"cert_set": "long-chain"},
     "云中心的证书不受信任：签发机构不在{trust}"),
]


def trust_cases(system):
    """The fault and hostile cases against one trust: the CA file naming the test root, or
    (`system`) the Wine prefix's stores with no file."""
    trust = SYSTEM_TRUST if system else FILE_TRUST
    prefix = "system" if system else "file"
    files = NO_FILE if system else {}
    table = []
    for fault, cert_set, cause in FAULTS:
        table.append(refused("%s-refuses-%s" % (prefix, fault),
                             cert_set if system else cert_set + "-chain", cause.format(trust=trust),
                             files=files))
    for fault, cert_set, cause in CHAIN_FAULTS + HOSTILE_PEERS:
        options = cert_set if isinstance(cert_set, dict) else {"cert_set": cert_set}
        table.append(refused("%s-refuses-%s" % (prefix, fault), cause=cause.format(trust=trust),
                             files=files, **options))
    if system:
        for case in table:
            in_system_stores(case)
    return table


def transport_cases():
    """The cause of each way the transfer itself can fail."""
    unresolvable = {"config.xml": config_trusting("ca.pem", lambda a: "nowhere.invalid:443")}
    return [
        Case("nobody-listens", TYPED, REFUSED, server="none",
             checks=[check_cause("无法连接到云中心 localhost:PORT（连接被拒绝或网络不可达）")]),
        Case("host-name-not-resolvable", TYPED, REFUSED, files=unresolvable,
             checks=[check_cause("无法解析云中心的主机名 nowhere.invalid")]),
        Case("no-reply-within-the-limit", TYPED, REFUSED, scenario={"login": {"hang": True}},
             checks=[check_cause("云中心在 10 秒内没有回复")]),
        Case("reply-over-the-limit", TYPED, REFUSED,
             scenario={"login": {"generate": {"kind": "huge", "size": 2 * 1024 * 1024}}},
             checks=[check_cause("云中心的回复超过 1 MiB 的上限")]),
        proxied(Case("proxy-unreachable", TYPED, REFUSED, server="none",
                     checks=[check_no_traffic,
                             check_cause("无法连接到代理服务器 http://127.0.0.1:9")]),
                "http://127.0.0.1:9"),
        Case("tls-1.1-only", TYPED, REFUSED, server_options=["--tls-version", "1.1"],
             checks=[check_no_traffic,
                     check_cause("TLS 握手失败：云中心不支持 TLS 1.2 或更高的协议版本")]),
    ]


def probe(name, step, cause=None, authority="ca.pem", url=None, **options):
    """ProbeCloudCenter against the stand-in: the step it got to, no request sent either way,
    and the cause noted for a failed step."""
    case = Case(name, "", step, program="probe", pause=False,
                checks=[check_no_traffic] + ([check_cause(cause)] if cause else []), **options)
    case.authority, case.url = authority, url
    return case


def probe_cases():
    return [
        probe("probe-reaches-the-center", "done"),
        probe("probe-nobody-listens", "connect",
              "无法连接到云中心 localhost:PORT（连接被拒绝或网络不可达）", server="none"),
        probe("probe-name-not-resolvable", "resolve", "无法解析云中心的主机名 nowhere.invalid",
              url="https://nowhere.invalid/client/login"),
        probe("probe-untrusted-certificate", "handshake",
              "云中心的证书不受信任：签发机构不在" + FILE_TRUST, cert_set="untrusted"),
        probe("probe-tls-1.1-only", "handshake", "TLS 握手失败：云中心不支持 TLS 1.2 或更高的协议版本",
              server_options=["--tls-version", "1.1"]),
    ]


def proxied(case, proxy):
    """The case runs with https_proxy naming this proxy."""
    case.environment = {"https_proxy": proxy}
    return case


def cases(windows):
    table = [
        Case("tls-%s-only" % v, TYPED, SUCCESS, server_options=["--tls-version", v],
             checks=[check_bound_over("TLSv" + v)]) for v in ("1.2", "1.3")
    ] + [
        Case("revocation-addresses-lead-nowhere", TYPED, SUCCESS, cert_set="revocation-nowhere",
             checks=[check_bound_over()]),
        Case("file-leaf-and-issuer-bind", TYPED, SUCCESS, cert_set="issued-chain",
             checks=[check_bound_over()]),
    ]
    # The CA file is the only trust: an issuer in the system's intermediate store does not
    # count, where the system's own verifier finds it (system-leaf-alone-binds).
    leaf_alone = refused("file-leaf-alone-refused", "issued",
                         "云中心的证书不受信任：签发机构不在" + FILE_TRUST)
    if windows:
        in_system_stores(leaf_alone).native = True
    table.append(leaf_alone)
    for name, file, content, cause in BROKEN_AUTHORITY_FILES:
        files = {"config.xml": config_trusting(file)}
        if content == "/":
            files[file + "/readme.txt"] = "no authority in here\n"
        elif content is not None:
            files[file] = content
        case = refused("authority-file-" + name, "server", cause, files=files)
        # Under Wine the machine's root store then trusts the test authority, so a broken
        # setting that fell back to it would bind.
        if windows:
            in_system_stores(case).native = True
        table.append(case)
    table += trust_cases(system=False) + transport_cases() + probe_cases()
    return table + [
        in_system_stores(Case("root-store-trusts-the-added-authority", TYPED, SUCCESS,
                              files=NO_FILE, checks=[check_bound_over()]), issuer=False),
        # The issuer is only in the machine's intermediate store: the system's verifier finds it.
        in_system_stores(Case("system-leaf-alone-binds", TYPED, SUCCESS, cert_set="issued",
                              files=NO_FILE, checks=[check_bound_over()])),
        in_system_stores(Case("system-leaf-and-issuer-bind", TYPED, SUCCESS,
                              cert_set="issued-chain", files=NO_FILE,
                              checks=[check_bound_over()])),
        in_system_stores(refused("root-store-lacks-the-authority", "untrusted",
                                 "云中心的证书不受信任：签发机构不在" + SYSTEM_TRUST, files=NO_FILE)),
        in_system_stores(Case("root-store-revocation-addresses-lead-nowhere", TYPED, SUCCESS,
                              cert_set="revocation-nowhere", files=NO_FILE,
                              checks=[check_bound_over()])),
        # The system's reason in its own words (Wine's, in the console's language) and number.
        in_system_stores(Case("root-store-cannot-be-opened", TYPED, REFUSED, cert_set="server",
                              files=NO_FILE,
                              checks=[check_no_traffic, check_cause("无法使用系统证书存储："),
                                      check_cause("(0x00000005)")]), locked=True),
        # An issuer the system would fetch from an address that never answers: the fetch takes
        # what is left of the transfer's limit, and the chain is then refused as partial.
        silent_issuer(in_system_stores(
            Case("system-fetches-a-silent-issuer", TYPED, REFUSED, files=NO_FILE,
                 checks=[check_no_traffic, check_cause("云中心的证书不受信任：签发机构不在" + SYSTEM_TRUST),
                         check_fetch_of_silent_issuer]), issuer=False)),
        # The probe trusts as the bind does: the system's verifier finds the issuer in CA.
        in_system_stores(probe("probe-trusts-the-system-stores", "done", cert_set="issued",
                               authority=None)),
    ] + trust_cases(system=True)


class TlsHarness(e2e.Harness):
    """Under Wine a case that uses the machine's stores first adds the test authorities to them
    (and, if asked, makes the root store unopenable) in the case's own prefix, through two
    helpers beside the enroller. A denied store key lasts only as long as the prefix's Wine
    server, so that server runs from before the first helper until the case ends."""

    def run(self, case):
        try:
            return super().run(case)
        finally:
            if self.windows and getattr(case, "stores", None):
                self.box(case).stop()
            if getattr(case, "silent", None):
                case.silent.close()

    def start_server(self, case, folder):
        case.server_options = [o.replace("CERTS", self.certs) for o in case.server_options]
        if getattr(case, "silent_issuer", False):
            case.silent = SilentPort(hold=15)
            certs = os.path.join(folder, "silent-issuer")
            make_silent_issuer_leaf(self.certs, certs, case.silent.port)
            case.server_options += ["--certs", certs, "--cert-set", "leaf"]
        return super().start_server(case, folder)

    def environment(self, case, folder):
        env = super().environment(case, folder)
        env.update(getattr(case, "environment", {}))
        return env

    def run_program(self, case, folder, typed, address):
        if case.program == "probe":
            return self.run_probe(case, folder, address)
        self.fill_stores(case, folder)
        run = super().run_program(case, folder, typed, address)
        if getattr(case, "silent", None):
            run.fetched = bool(case.silent.taken)
        return run

    def run_probe(self, case, folder, address):
        self.fill_stores(case, folder)
        url = case.url or "https://%s/client/login" % address
        trust = [] if case.authority is None else ["./" + case.authority]
        done = subprocess.run(self.launcher(case) + [os.path.abspath(self.args.probe), url] + trust, cwd=folder,
                              env=self.environment(case, folder), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
        run = e2e.Run()
        run.stdout, run.stderr, run.returncode = done.stdout, done.stderr, done.returncode
        return run

    def check_console(self, case, run):
        if case.program != "probe":
            return super().check_console(case, run)
        step = run.stdout.decode(errors="replace").split()
        expect(run.returncode == 0 and step[:2] == [case.outcome, "0"],
               "the probe ended with %r (exit %s), expected %s 0"
               % (run.stdout, run.returncode, case.outcome))

    def fill_stores(self, case, folder):
        if self.windows and getattr(case, "stores", None):
            self.box(case).hold_server()
            for certificate, store in case.stores:
                # The case's folder is its prefix's drive D:.
                with open(os.path.join(self.certs, certificate)) as f:
                    with open(os.path.join(folder, certificate), "w") as out:
                        out.write(f.read())
                self.helper(case, folder, "root_store_add.exe", "D:\\" + certificate, store)
            if case.root_store_locked:
                self.helper(case, folder, "root_store_lock.exe")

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
    parser.add_argument("--probe", help="the probe test program (ProbeCloudCenter called alone)")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    harness = TlsHarness(args)
    table = [c for c in cases(harness.windows) if c.program != "probe" or args.probe]
    return e2e.run_cases(harness, e2e.select_cases(harness, table, args), args.jobs)


if __name__ == "__main__":
    sys.exit(main())
