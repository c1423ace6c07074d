"""The wire oracle: what the stand-in cloud center must have received from the enroller (requests,
headers, form bodies, the machine registration byte for byte) and what it stored."""

import json
import os
import re
import socket
import subprocess
import urllib.parse

from harness import expect, requests_of


def check_login_body(expected):
    def check(run):
        logins = requests_of(run, "login")
        expect(len(logins) == 1, "one login request expected, got %d" % len(logins))
        expect(logins[0]["body"] == expected,
               "login body %r, expected %r" % (logins[0]["body"], expected))
    return check


def check_logout_follows(run):
    logins, logouts = requests_of(run, "login"), requests_of(run, "login_out")
    expect(len(logouts) == 1, "one logout request expected, got %d" % len(logouts))
    token = json.loads(logins[0]["reply"])["data"]["accessToken"]
    body = "message=" + urllib.parse.quote_plus('{"token":"%s"}\n' % token, safe="-_.~")
    expect(logouts[0]["body"] == body, "logout body %r, expected %r" % (logouts[0]["body"], body))
    expect(run.records[-1]["endpoint"] == "login_out", "the logout must come last")


def check_no_logout(run):
    expect(not requests_of(run, "login_out"), "no logout may follow a failed login")


def check_no_traffic(run):
    expect(not run.records, "no request may reach the cloud center, got %d" % len(run.records))


def check_headers(run):
    for r in run.records:
        names = {k.lower(): v for k, v in r["headers"]}
        expect(r["method"] == "POST", "method %s" % r["method"])
        expect(names.get("content-type") == "application/x-www-form-urlencoded",
               "content type %r" % names.get("content-type"))
        expect(names.get("accept") == "*/*", "accept %r" % names.get("accept"))
        expect("user-agent" not in names, "a user agent was sent")
        expect(set(names) <= {"host", "accept", "content-type", "content-length"},
               "unexpected headers %s" % sorted(names))



# The machine registration: what the cloud center received and what it stored.

REGISTRATION_MEMBERS = ["groupId", "ip", "mac", "machineName", "newMachineId", "operatingSystem",
                        "osType", "packageNum", "softwareVersion", "token", "type"]


def compact_json(obj):
    """The compact JSON text the enroller sends: members in byte order, no white space,
    control bytes as \\u00XX in upper case, other characters as they are, then a line end."""
    def text(value):
        out = []
        for ch in value:
            code = ord(ch)
            if ch in '"\\':
                out.append("\\" + ch)
            elif ch in "\b\f\n\r\t":
                out.append({"\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
                            "\t": "\\t"}[ch])
            elif code < 0x20:
                out.append("\\u%04X" % code)
            else:
                out.append(ch)
        return '"' + "".join(out) + '"'
    members = sorted(obj.items(), key=lambda kv: kv[0].encode("utf-8"))
    return "{" + ",".join(text(k) + ":" + (str(v) if isinstance(v, int) else text(v))
                          for k, v in members) + "}\n"


def host_adapters():
    """(MAC text, IPv4) of each of this machine's interfaces, from the kernel."""
    pairs = set()
    try:
        lines = subprocess.run(["ip", "-o", "-4", "addr", "show"], capture_output=True,
                               text=True).stdout.splitlines()
    except OSError:
        return None
    for line in lines:
        parts = line.split()
        name, ip = parts[1].split(":")[0], parts[3].split("/")[0]
        try:
            with open("/sys/class/net/%s/address" % name) as f:
                mac = f.read().strip().upper().replace(":", "-")
        except OSError:
            continue
        pairs.add((mac, ip))
    return pairs


def os_caption():
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return "unknown"


def check_registration(version="1.0", package="unknown", uploads=1):
    """One upload per run, each body byte for byte the stored registration plus the token;
    one stored registration with this machine's values and a 32-character lower-case mark."""
    def check(run):
        logins, sent = requests_of(run, "login"), requests_of(run, "upload_register_machine")
        expect(len(sent) == uploads, "%d upload requests, expected %d" % (len(sent), uploads))
        with open(run.registrations, encoding="utf-8") as f:
            stored = json.load(f)
        expect(len(stored) == 1, "%d registrations stored, expected 1" % len(stored))
        mark, entry = next(iter(stored.items()))
        expect(re.fullmatch(r"[0-9a-f]{32}", mark), "machine mark %r" % mark)
        for i, upload in enumerate(sent):
            token = json.loads(logins[i]["reply"])["data"]["accessToken"]
            message = {k: entry[k] for k in REGISTRATION_MEMBERS if k != "token"}
            message["token"] = token
            want = "message=" + urllib.parse.quote_plus(compact_json(message), safe="-_.~")
            expect(upload["body"] == want,
                   "upload body differs:\n got  %s\n want %s" % (upload["body"], want))
            expect(upload["body"].startswith("message=%7B%22groupId%22%3A-1%2C"), "body start")
            expect(upload["body"].endswith("%2C%22type%22%3A%222%22%7D%0A"), "body end")
        expect(entry["groupId"] == -1 and entry["type"] == "2" and entry["osType"] == "0",
               "groupId/type/osType %r %r %r" % (entry["groupId"], entry["type"],
                                                 entry["osType"]))
        expect(entry["softwareVersion"] == version, "version %r" % entry["softwareVersion"])
        expect(entry["packageNum"] == package, "package number %r" % entry["packageNum"])
        host = socket.gethostname()
        expect(entry["machineName"].lower() in (host.lower(), host.lower()[:15]),
               "machine name %r, host %r" % (entry["machineName"], host))
        adapters = host_adapters()
        if adapters is not None:
            expect((entry["mac"], entry["ip"]) in adapters,
                   "%s %s is no adapter of this machine: %s" % (entry["mac"], entry["ip"],
                                                                sorted(adapters)))
        if run.windows:
            expect(entry["operatingSystem"].startswith("Microsoft Windows"),
                   "caption %r" % entry["operatingSystem"])
        else:
            expect(entry["operatingSystem"] == os_caption(),
                   "caption %r" % entry["operatingSystem"])
    return check


def check_same_mark_again(run):
    sent = requests_of(run, "upload_register_machine")
    marks = [message_of(r)["newMachineId"] for r in sent]
    expect(len(set(marks)) == 1, "marks differ between binds: %s" % marks)
    # One upload registers the machine, every other one is told it is known; binds started
    # together reach the stand-in in any order.
    codes = [json.loads(r["reply"])["errorcode"] for r in sent]
    expect(sorted(codes) == ["0"] + ["304"] * (len(codes) - 1), "registration replies %s" % codes)


def check_one_stored_registration(run):
    """The cloud center holds one registration, under the mark that every upload carried: one
    upload registered it, the others (in whatever order they arrived) found it registered."""
    sent = requests_of(run, "upload_register_machine")
    marks = [message_of(r)["newMachineId"] for r in sent]
    with open(run.registrations, encoding="utf-8") as f:
        stored = json.load(f)
    expect(len(set(marks)) == 1 and set(stored) == set(marks),
           "uploads carried %s, the cloud center stored %s" % (sorted(set(marks)), sorted(stored)))
    codes = sorted(json.loads(r["reply"])["errorcode"] for r in sent)
    expect(codes == ["0"] + ["304"] * (len(codes) - 1), "registration replies %s" % codes)
    if getattr(run, "mark_file", None):
        with open(run.mark_file, "rb") as f:
            kept = f.read()
        mode = os.stat(run.mark_file).st_mode & 0o777
        expect(kept == (marks[0] + "\n").encode() and mode == 0o644,
               "the machine keeps %r (mode %o), the uploads carried %s" % (kept, mode, marks[0]))


def message_of(record):
    form = urllib.parse.parse_qs(record["body"], keep_blank_values=True)
    return json.loads(form["message"][0])


def check_upload_body_holds(fragment):
    def check(run):
        sent = requests_of(run, "upload_register_machine")
        expect(len(sent) == 1 and fragment in sent[0]["body"],
               "upload body lacks %s: %s" % (fragment, sent[0]["body"] if sent else None))
    return check


def check_no_upload(run):
    expect(not requests_of(run, "upload_register_machine"), "an upload request was sent")
