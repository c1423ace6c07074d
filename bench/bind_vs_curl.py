#!/usr/bin/env python3
"""One bind (bind_once) next to bare_curl posting the same three bodies, against the stand-in
cloud center on loopback: median wall time and peak memory (max RSS) of each whole process over
interleaved runs, the ratios of those medians and the median of each run's own ratio. Prints
figures only; asserts nothing about speed.

bind_vs_curl.py --bin <build>/bin --work <folder> [--runs 30]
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


def timed(cmd, cwd, env):
    """(seconds, max RSS in KiB, exit status, CPU seconds) of one process run, as peak_run saw it
    (a fork of this interpreter would lend the program the interpreter's memory)."""
    report = os.path.join(cwd, "peak_run.txt")
    subprocess.run([PEAK_RUN, report] + cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(report) as f:
        code, seconds, rss, cpu = f.read().split()
    return float(seconds), int(rss), int(code), float(cpu)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    global PEAK_RUN
    PEAK_RUN = os.path.join(os.path.abspath(args.bin), "peak_run")
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    certs = os.path.join(work, "certs")
    subprocess.run([MAKE_CA, certs], check=True)
    server, port, record = start_server(work, certs)
    try:
        site = os.path.join(work, "site")
        shutil.rmtree(site, ignore_errors=True)
        os.makedirs(site)
        shutil.copy(os.path.join(certs, "ca.pem"), site)
        with open(os.path.join(site, "config.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n<Data>\n'
                    '  <var name="cloud_center" value="localhost:%d"/>\n'
                    '  <var name="version" value="1.0"/>\n'
                    '  <var name="cloud_center_ca" value="ca.pem"/>\n</Data>\n' % port)
        env = dict(os.environ, LC_ALL="C.UTF-8", KELO_REGISTRY_ROOT=os.path.join(site, "registry"))
        for k in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            env.pop(k, None)
        bin_dir = os.path.abspath(args.bin)
        bind = [os.path.join(bin_dir, "bind_once"), "alice", "secret"]

        # The first bind stores the mark; its three bodies become bare_curl's, token left open.
        if timed(bind, site, env)[2] != 0:
            raise SystemExit("the first bind failed; see %s" % record)
        with open(record) as f:
            sent = {r["endpoint"]: r for r in map(json.loads, f)}
        token = json.loads(sent["login"]["reply"])["data"]["accessToken"]
        bodies = [sent[e]["body"].replace(token, "TOKEN")
                  for e in ("login", "upload_register_machine", "login_out")]
        bare = [os.path.join(bin_dir, "bare_curl"), "https://localhost:%d" % port,
                os.path.join(site, "ca.pem")] + bodies
        if timed(bare, site, env)[2] != 0:
            raise SystemExit("bare_curl failed; see %s" % record)

        # Start and exit only (a usage error before any work): what loading the programs costs.
        runs = [("bind", bind), ("bare", bare), ("bind-start", bind[:1]), ("bare-start", bare[:1])]
        results = {name: [] for name, _ in runs}
        for i in range(args.runs):
            order = list(runs)
            if i % 2:
                order.reverse()
            for name, cmd in order:
                seconds, rss, rc, cpu = timed(cmd, site, env)
                if rc != 0 and not name.endswith("-start"):
                    raise SystemExit("%s failed in run %d" % (name, i + 1))
                results[name].append((seconds, rss, cpu))
    finally:
        server.terminate()
        server.wait()

    t = {k: statistics.median(s for s, _, _ in v) for k, v in results.items()}
    m = {k: statistics.median(r for _, r, _ in v) for k, v in results.items()}
    c = {k: statistics.median(u for _, _, u in v) for k, v in results.items()}
    print("bind vs bare libcurl, %d interleaved process runs each (medians)" % args.runs)
    print("  %-30s %10s %14s %10s" % ("", "time (ms)", "max RSS (KiB)", "CPU (ms)"))
    rows = [("bind_once (login/upload/out)", "bind"), ("bare_curl (same 3 bodies)", "bare"),
            ("bind_once, start/exit only", "bind-start"),
            ("bare_curl, start/exit only", "bare-start")]
    for label, k in rows[:2]:
        print("  %-30s %10.1f %14d %10.1f" % (label, t[k] * 1e3, m[k], c[k] * 1e3))
    print("  %-30s %10.3f %14.3f %10.3f" % ("ratio bind / bare", t["bind"] / t["bare"],
                                             m["bind"] / m["bare"], c["bind"] / c["bare"]))
    # Each run's two programs ran next to each other, so their ratio is little touched by the
    # host's speed drifting between runs; the median of those ratios is the steadier figure.
    paired = [[x[i] / y[i] for x, y in zip(results["bind"], results["bare"])] for i in range(3)]
    print("  %-30s %10.3f %14.3f %10.3f" % ("median of per-run ratios",
                                             *(statistics.median(r) for r in paired)))
    for label, k in rows[2:]:
        print("  %-30s %10.1f %14d %10.1f" % (label, t[k] * 1e3, m[k], c[k] * 1e3))
    # The same medians less what starting and ending each program costs: the work itself.
    work_t = (t["bind"] - t["bind-start"]) / (t["bare"] - t["bare-start"])
    work_c = (c["bind"] - c["bind-start"]) / (c["bare"] - c["bare-start"])
    print("  %-30s %10.3f %14s %10.3f" % ("ratio less start/exit", work_t, "", work_c))


if __name__ == "__main__":
    main()
