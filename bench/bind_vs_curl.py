#!/usr/bin/env python3
"""One bind (bind_once) next to bare_curl posting the same three bodies, against the stand-in
cloud center on loopback, each as a whole process over interleaved runs: the medians of each
program's figures, the ratios of those medians and the median of each run's own ratio. Natively
the figures are wall time, peak memory (max RSS) and CPU time; for the 32-bit Windows build under
Wine (--wine-prefix) wall time alone, with the binaries stripped as they ship (--strip names the
strip tool), and a second bind with no CA file, trusting the test authority from the prefix's
root store through the system's verifier. Prints figures only; asserts nothing about speed.

bind_vs_curl.py --bin <build>/bin --work <folder> [--runs 30] [--wine-prefix <folder> --strip <tool>]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SERVER = os.path.join(ROOT, "standins", "cloudcenter", "cloudcenter.py")
MAKE_CA = os.path.join(ROOT, "scripts", "make-test-ca")
sys.path.insert(0, os.path.join(ROOT, "testsupport"))
from kelo_testing import WineBox  # noqa: E402
LOCALE = "C.UTF-8"


class Native:
    """The native programs, measured by peak_run (a fork of this interpreter would lend the
    program the interpreter's memory)."""

    measures = (("time (ms)", 1e3, "%.1f"), ("max RSS (KiB)", 1, "%d"), ("CPU (ms)", 1e3, "%.1f"))
    notes = ()
    skipped = None
    # Natively the platform's trust is the distribution's store, which lacks the test authority.
    system_site = None
    wmi = False  # no WMI query off Windows

    def __init__(self, bin_dir, work):
        self.bin = bin_dir
        self.site = os.path.join(work, "site")
        self.report = os.path.join(work, "peak_run.txt")

    def command(self, program, args):
        return [os.path.join(self.bin, program)] + args

    def timed(self, cmd, cwd, env):
        """(exit status, (seconds, max RSS in KiB, CPU seconds)) of one process run."""
        subprocess.run([os.path.join(self.bin, "peak_run"), self.report] + cmd, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(self.report) as f:
            code, seconds, rss, cpu = f.read().split()
        return int(code), (float(seconds), int(rss), float(cpu))

    def __enter__(self):
        return True

    def __exit__(self, *exc):
        return False


class Wine:
    """The 32-bit Windows programs under Wine, through wine-run in a prefix of the benchmark's own
    (copied from the build's template of the run's locale), with its wineserver kept running
    across the runs so that what each run measures is the program and Wine's loader, not the start
    of Wine's server and services."""

    measures = (("time (ms)", 1e3, "%.1f"),)
    notes = ("bind_once.exe: the bind as the enroller does it (COM prepared, a worker thread),",
             "without its console and closing 3 s pause; binaries and runtime DLLs stripped as",
             "shipped; wall time only: peak memory is not measured under Wine; each run starts",
             "through scripts/wine-run, with one wineserver kept running (wineserver -p)")
    skipped = "Wine on this machine cannot start the 32-bit build"
    wmi = True

    def __init__(self, bin_dir, prefix, strip, work):
        self.bin = os.path.join(work, "bin-stripped")
        self.unstripped, self.strip = bin_dir, strip
        self.box = WineBox(prefix, os.path.join(os.path.abspath(prefix), "runs", "bind-bench"),
                           locale=LOCALE)
        # Working folders must lie on a drive that the prefix maps (D:); Z: is removed.
        self.site = os.path.join(self.box.folder, "d", "bind-bench")
        self.system_site = os.path.join(self.box.folder, "d", "bind-bench-system")

    def trust_authority(self, certificate):
        """Adds the authority to the prefix's machine root store (the tests' helper)."""
        folder = os.path.dirname(self.site)
        shutil.copy(certificate, os.path.join(folder, "authority.pem"))
        with open(os.path.join(folder, "root_store_add.txt"), "wb") as out:
            subprocess.run(self.command("root_store_add", ["D:\\authority.pem"]), cwd=folder,
                           stdout=out, stderr=out, check=True)

    def copy_stripped(self):
        """The programs and the DLLs beside them, stripped as the package ships them."""
        shutil.rmtree(self.bin, ignore_errors=True)
        os.makedirs(self.bin)
        for name in os.listdir(self.unstripped):
            if name.lower().endswith((".exe", ".dll")):
                subprocess.run([self.strip, "-o", os.path.join(self.bin, name),
                                os.path.join(self.unstripped, name)], check=True)

    def command(self, program, args):
        return self.box.launcher() + [os.path.join(self.bin, program + ".exe")] + args

    def timed(self, cmd, cwd, env):
        """(exit status, (seconds,)) of one process run."""
        start = time.perf_counter()
        code = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
        return code, (time.perf_counter() - start,)

    def __enter__(self):
        """Makes the prefix and starts its server; False when Wine cannot run at all here."""
        self.box.remove()
        self.copy_stripped()
        try:
            self.box.prepare()
            self.box.hold_server()
        except (OSError, subprocess.CalledProcessError):
            return False
        return True

    def __exit__(self, *exc):
        self.box.remove()
        return False


def start_server(work, certs):
    state = os.path.join(work, "cloudcenter")
    shutil.rmtree(state, ignore_errors=True)
    proc = subprocess.Popen([sys.executable, SERVER, "--state", state, "--certs", certs,
                             "--account", "alice:secret"], stdout=subprocess.DEVNULL)
    port_file = os.path.join(state, "port")
    deadline = time.time() + 20
    while not os.path.exists(port_file):
        if proc.poll() is not None or time.time() > deadline:
            raise SystemExit("the stand-in cloud center did not start")
        time.sleep(0.05)
    with open(port_file) as f:
        return proc, int(f.read()), os.path.join(state, "requests.jsonl")


def make_site(site, certs, port, authority_file=True):
    """The working folder of the bind: the CA file and a configuration that names it, or (not
    `authority_file`) a configuration without it."""
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    shutil.copy(os.path.join(certs, "ca.pem"), site)
    trust = '  <var name="cloud_center_ca" value="ca.pem"/>\n' if authority_file else ""
    with open(os.path.join(site, "config.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
                '  <var name="cloud_center" value="localhost:%d"/>\n'
                '  <var name="version" value="1.0"/>\n%s</Data>\n' % (port, trust))


def measure(runner, work, runs):
    """Each program's figures over the interleaved runs, by name; None when the programs cannot
    be started here."""
    certs = os.path.join(work, "certs")
    subprocess.run([MAKE_CA, certs], check=True)
    site = runner.site
    env = dict(os.environ, LC_ALL=LOCALE, KELO_STATE_DIR=os.path.join(site, "state"))
    for k in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
        env.pop(k, None)
    server, port, record = start_server(work, certs)
    try:
        make_site(site, certs, port)
        bind = runner.command("bind_once", ["alice", "secret"])
        # Start and exit only (a usage error before any work): what loading the programs costs.
        bind_start = runner.command("bind_once", [])
        if runner.timed(bind_start, site, env)[0] != 2:
            return None

        # The first bind stores the mark; its three bodies become bare_curl's, token left open.
        if runner.timed(bind, site, env)[0] != 0:
            raise SystemExit("the first bind failed; see %s" % record)
        with open(record) as f:
            sent = {r["endpoint"]: r for r in map(json.loads, f)}
        token = json.loads(sent["login"]["reply"])["data"]["accessToken"]
        bodies = [sent[e]["body"].replace(token, "TOKEN")
                  for e in ("login", "upload_register_machine", "login_out")]
        bare = runner.command("bare_curl", ["https://localhost:%d" % port, "ca.pem"] + bodies)
        if runner.timed(bare, site, env)[0] != 0:
            raise SystemExit("bare_curl failed; see %s" % record)

        order = [("bind", bind, site), ("bare", bare, site), ("bind-start", bind_start, site),
                 ("bare-start", runner.command("bare_curl", []), site)]
        if runner.wmi:
            # What the bind adds to bare libcurl is mostly the profile's WMI query: the same
            # query, with COM set up as the enroller sets it up, beside the posts.
            bare_wmi = runner.command("bare_curl", ["--wmi", "https://localhost:%d" % port,
                                                    "ca.pem"] + bodies)
            if runner.timed(bare_wmi, site, env)[0] != 0:
                raise SystemExit("bare_curl --wmi failed; see %s" % record)
            order.insert(2, ("bare-wmi", bare_wmi, site))
        if runner.system_site:
            # The same bind with no CA file: the system's verifier finds the test authority in
            # the prefix's root store.
            make_site(runner.system_site, certs, port, authority_file=False)
            runner.trust_authority(os.path.join(certs, "ca.pem"))
            if runner.timed(bind, runner.system_site, env)[0] != 0:
                raise SystemExit("the bind with no CA file failed; see %s" % record)
            order.insert(1, ("bind-system", bind, runner.system_site))
        results = {name: [] for name, _, _ in order}
        for i in range(runs):
            for name, cmd, cwd in (reversed(order) if i % 2 else order):
                code, figures = runner.timed(cmd, cwd, env)
                if code != 0 and not name.endswith("-start"):
                    raise SystemExit("%s failed in run %d" % (name, i + 1))
                results[name].append(figures)
        return results
    finally:
        server.terminate()
        server.wait()


def report(runner, results, runs, title):
    measures = runner.measures
    med = {k: [statistics.median(f[i] for f in v) for i in range(len(measures))]
           for k, v in results.items()}
    widths = [max(10, len(h) + 1) for h, _, _ in measures]

    def row(label, cells):
        print("  %-32s" % label + "".join("%*s" % (w, c) for w, c in zip(widths, cells)))

    def figures(label, k):
        row(label, [fmt % (m * scale) for (_, scale, fmt), m in zip(measures, med[k])])

    print("%s, %d interleaved process runs each (medians)" % (title, runs))
    for note in runner.notes:
        print("  " + note)
    row("", [h for h, _, _ in measures])
    figures("bind_once (login/upload/out)", "bind")
    figures("bare_curl (same 3 bodies)", "bare")
    row("ratio bind / bare", ["%.3f" % (b / c) for b, c in zip(med["bind"], med["bare"])])
    # Each run's two programs ran next to each other, so their ratio is little touched by the
    # host's speed drifting between runs; the median of those ratios is the steadier figure.
    row("median of per-run ratios",
        ["%.3f" % statistics.median(x[i] / y[i] for x, y in zip(results["bind"], results["bare"]))
         for i in range(len(measures))])
    def compared(label, key, ratio, over, under):
        """A further program's figures, and the ratio of two programs' medians and of their
        per-run figures."""
        if key not in results:
            return
        figures(label, key)
        row(ratio, ["%.3f" % (a / b) for a, b in zip(med[over], med[under])])
        row("median of per-run ratios",
            ["%.3f" % statistics.median(x[i] / y[i] for x, y in zip(results[over], results[under]))
             for i in range(len(measures))])

    compared("bare libcurl + the WMI query", "bare-wmi", "ratio bind / bare + WMI", "bind",
             "bare-wmi")
    compared("bind_once, no CA file (system)", "bind-system", "ratio no CA file / CA file",
             "bind-system", "bind")
    figures("bind_once, start/exit only", "bind-start")
    figures("bare_curl, start/exit only", "bare-start")
    # The same medians less what starting and ending each program costs: the work itself. Memory
    # has no such difference.
    row("ratio less start/exit",
        ["" if h.startswith("max RSS") else "%.3f" % ((b - bs) / (c - cs))
         for (h, _, _), b, bs, c, cs in zip(measures, med["bind"], med["bind-start"], med["bare"],
                                            med["bare-start"])])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--wine-prefix", help="Wine prefix folder of a 32-bit Windows build")
    parser.add_argument("--strip", default="i686-w64-mingw32-strip",
                        help="the strip tool of the Windows build's binaries")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    bin_dir = os.path.abspath(args.bin)
    if args.wine_prefix:
        runner = Wine(bin_dir, args.wine_prefix, args.strip, work)
        title = "bind vs bare libcurl, 32-bit Windows build under Wine"
    else:
        runner = Native(bin_dir, work)
        title = "bind vs bare libcurl"
    with runner as ready:
        results = measure(runner, work, args.runs) if ready else None
    if results is None:
        if not runner.skipped:
            raise SystemExit("bind_once did not start")
        print("  skipped: " + runner.skipped)
        return
    report(runner, results, args.runs, title)


if __name__ == "__main__":
    main()
