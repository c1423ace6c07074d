#!/usr/bin/env python3
"""The machine mark on clones: the real enroller, scripted binds against the stand-in cloud
center on loopback, on machines whose firmware UUIDs the cases choose. Under Wine (code page 936)
each run starts in a private mount namespace with a file of the case's own bound over
/var/lib/dbus/machine-id, where Wine's firmware table takes its system UUID from; the host's file
is never touched. A copy of a case's prefix (registry and mark.dat) is a clone of that machine.
Natively one case binds with the machine's own firmware UUID, where this account may read it.

Native:  clone_cases.py --enroller build/linux/bin/enroller
Windows: clone_cases.py --enroller build/win32/bin/enroller.exe --wine-prefix build/win32/wine
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import SUCCESS, expect, has_capability, message_of, requests_of, skip_line  # noqa: E402
from operator_cases import ACCOUNT, PW, OperatorCase, OperatorHarness, Step  # noqa: E402

MACHINE_ID = "/var/lib/dbus/machine-id"
PRODUCT_UUID = "/sys/class/dmi/id/product_uuid"
MADE_ELSEWHERE = "在另一台机器上生成"
# Machine ids (32 hexadecimal digits, as /var/lib/dbus/machine-id holds them) of the cases'
# machines; Wine takes the 16 bytes in this order as the UUID.
ONE = "5a1e0c1d2b3a49586776a5b4c3d2e1f0"
TWO = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
ZEROS = "0" * 32  # what firmware without a UUID holds: no fingerprint
MARK = "0123456789abcdef0123456789abcdef"


def fingerprint_of(machine_id):
    """The fingerprint the enroller keeps for a machine id: the UUID's text with the first three
    fields little-endian."""
    return str(uuid.UUID(bytes_le=bytes.fromhex(machine_id)))


class CloneStep(Step):
    """A scripted bind (or other options) on machine `machine` (a machine id; Wine only) in box
    `box`, made first as a copy of box `copy_from` when given; `together` runs start at once."""

    def __init__(self, args=None, *, machine=ONE, box="a", copy_from=None, together=1, out=None,
                 out_has=(), **kw):
        if args is None:
            args, out = ACCOUNT + PW, SUCCESS
        super().__init__(args, out=out, out_has=out_has, **kw)
        self.machine, self.box, self.copy_from, self.together = machine, box, copy_from, together


class CloneHarness(OperatorHarness):
    def box(self, case):
        step = case.steps[min(getattr(case, "step_index", 0), len(case.steps) - 1)]
        return e2e.WineBox(self.wine_base, self.box_folder(case, step.box)) \
            if self.windows else self.box_folder(case, step.box)

    def box_folder(self, case, name):
        return os.path.join(self.work, case.name, name)

    def discard(self, case):
        for name in sorted({s.box for s in case.steps}):
            if self.windows:
                e2e.WineBox(self.wine_base, self.box_folder(case, name)).remove()
        shutil.rmtree(os.path.join(self.work, case.name), ignore_errors=True)

    def command(self, case):
        step = case.steps[case.step_index]
        if not self.windows:
            return super().command(case)
        # The case's machine id over the host's, for this run alone.
        id_file = os.path.join(self.work, case.name, "machine-id-" + step.machine)
        with open(id_file, "w") as f:
            f.write(step.machine + "\n")
        return ["unshare", "-m", "--propagation", "private", "--", "sh", "-c",
                'mount --bind "$0" %s && exec "$@"' % MACHINE_ID, id_file] + super().command(case)

    def copy_box(self, case, source, target):
        """A clone: the whole prefix and its drives as they are, the drives mapped anew."""
        src, dst = self.box_folder(case, source), self.box_folder(case, target)
        e2e.WineBox(self.wine_base, src).stop()
        shutil.rmtree(dst, ignore_errors=True)
        subprocess.run(["cp", "-a", src, dst], check=True)
        for letter in ("d", "e"):
            link = os.path.join(dst, "prefix", "dosdevices", letter + ":")
            os.remove(link)
            os.symlink(os.path.join(dst, letter), link)

    def run_program(self, case, folder, typed, address):
        step = case.steps[case.step_index]
        if step.copy_from:
            self.copy_box(case, step.copy_from, step.box)
        folder = self.folder(case)
        os.makedirs(folder, exist_ok=True)
        for name in case.private:
            if os.path.exists(os.path.join(folder, name)):
                os.chmod(os.path.join(folder, name), 0o600)
        case.outcome = step.out or "\0"
        typed = step.typed.encode(self.codec(case))
        with concurrent.futures.ThreadPoolExecutor(max_workers=step.together) as pool:
            runs = list(pool.map(
                lambda _: e2e.Harness.run_program(self, case, folder, typed, address),
                range(step.together)))
        for run in runs[:-1]:
            run.step, run.harness, run.case = step, self, case
        runs[-1].together = runs[:-1]
        return self.finish_step(case, folder, address, runs[-1])

    def check_console(self, case, run):
        for other in getattr(run, "together", ()):
            super().check_console(case, other)
        super().check_console(case, run)


def uploaded_marks(run):
    return [message_of(r)["newMachineId"] for r in requests_of(run, "upload_register_machine")]


def marks_are(*pattern):
    """The uploads' marks, in order, follow the pattern: equal letters equal marks, different
    letters different ones; "M" stands for MARK itself, which no other letter is."""
    def check(run):
        marks = uploaded_marks(run)
        expect(len(marks) == len(pattern), "%d uploads, expected %d: %s"
               % (len(marks), len(pattern), marks))
        for i, a in enumerate(pattern):
            expect((marks[i] == MARK) == (a == "M"), "upload %d sent %s (pattern %s, M: %s)"
                   % (i, marks[i], "".join(pattern), MARK))
            for j, b in enumerate(pattern):
                expect((marks[i] == marks[j]) == (a == b),
                       "uploads %d and %d: %s and %s (pattern %s)"
                       % (i, j, marks[i], marks[j], "".join(pattern)))
    return check


def told_once(run):
    """Of runs started together, one says that the mark was made on another machine."""
    runs = list(run.together) + [run]
    told = [r for r in runs
            if MADE_ELSEWHERE in r.stderr.decode(r.harness.codec(r.case), "replace")]
    expect(len(told) == 1, "%d of %d runs said the mark was made elsewhere" % (len(told), len(runs)))


def hostsigil_values(h, case, box):
    """The values of the Hostsigil key in the box's registry (32-bit view under WOW64), read from
    its files once the prefix's server has written them out."""
    folder = h.box_folder(case, box)
    e2e.WineBox(h.wine_base, folder).stop()
    with open(os.path.join(folder, "prefix", "system.reg"), encoding="utf-8",
              errors="replace") as f:
        text = f.read()
    values = {}
    for section in re.split(r"\n(?=\[)", text):
        if re.match(r"\[Software\\\\(Wow6432Node\\\\)?Hostsigil\]", section, re.I):
            values.update(re.findall(r'^"([^"]+)"="([^"]*)"$', section, re.M))
    return values


def mark_dat_folders(h, case, box):
    base = h.box_folder(case, box)
    found = []
    for root, dirs, files in os.walk(base):
        if os.path.basename(root) == "Hostsigil" and "mark.dat" in files:
            found.append(root)
    return sorted(found)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return None


def stored(box, machine, mark=None):
    """After the step: the registry and every mark.dat of `box` hold one mark (`mark` when given)
    with the fingerprint of `machine` beside it (None: no fingerprint anywhere)."""
    def check(h, case, folder, run):
        values = hostsigil_values(h, case, box)
        expect("mark" in values, "no mark in the registry: %s" % values)
        expect(mark is None or values["mark"] == mark,
               "the registry holds %s, not %s" % (values["mark"], mark))
        want = fingerprint_of(machine) if machine else None
        expect(values.get("fingerprint") == want,
               "the registry's fingerprint is %s, expected %s" % (values.get("fingerprint"), want))
        folders = mark_dat_folders(h, case, box)
        expect(folders, "no mark.dat")
        for f in folders:
            expect(read(os.path.join(f, "mark.dat")) == values["mark"],
                   "%s/mark.dat holds %s, the registry %s"
                   % (f, read(os.path.join(f, "mark.dat")), values["mark"]))
            expect(read(os.path.join(f, "fingerprint.dat")) == want,
                   "%s/fingerprint.dat holds %s, expected %s"
                   % (f, read(os.path.join(f, "fingerprint.dat")), want))
    return check


def reg(h, case, box, *args):
    """Runs Wine's reg (32-bit, the enroller's view) in the box's prefix."""
    folder = h.box_folder(case, box)
    subprocess.run(e2e.WineBox(h.wine_base, folder).launcher() + ["reg"] + list(args),
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def registry_mark_removed(box):
    def act(h, case, folder, run):
        reg(h, case, box, "delete", r"HKLM\Software\Hostsigil", "/v", "mark", "/f")
    return act


def earlier_version_mark(box):
    """Before the first run: a mark stored as an earlier version stored it, without fingerprint."""
    def act(h, case, folder, run):
        reg(h, case, box, "add", r"HKLM\Software\Hostsigil", "/v", "mark", "/t", "REG_SZ", "/d",
            MARK, "/f")
        hostsigil = os.path.join(h.box_folder(case, box), "d", "Program Files", "Common Files",
                                 "Hostsigil")
        os.makedirs(hostsigil, exist_ok=True)
        with open(os.path.join(hostsigil, "mark.dat"), "wb") as f:
            f.write(MARK.encode())
    return act


def then(*actions):
    def act(h, case, folder, run):
        for a in actions:
            a(h, case, folder, run)
    return act


def wine_cases():
    files = {"pw.txt": "secret\n"}
    elsewhere = [MADE_ELSEWHERE, fingerprint_of(ONE), fingerprint_of(TWO)]
    return [
        OperatorCase("same-uuid-twice", [CloneStep(after=stored("a", ONE)), CloneStep()],
                     files=files, checks=[marks_are("a", "a")]),
        # A copy of the prefix on another machine uploads a new mark and keeps it; the original
        # keeps its own.
        OperatorCase("copied-prefix-on-another-machine",
                     [CloneStep(),
                      CloneStep(["--check"], machine=TWO, box="b", copy_from="a",
                                out_has=["机器码：" + MADE_ELSEWHERE, "下次绑定时将生成新的机器码"]),
                      CloneStep(machine=TWO, box="b", err_has=elsewhere,
                                after=stored("b", TWO)),
                      CloneStep(machine=TWO, box="b"),
                      CloneStep(["--check"], machine=TWO, box="b",
                                out_has=["机器码：在本机生成（本机 UUID %s）" % fingerprint_of(TWO)]),
                      CloneStep(after=stored("a", ONE))],
                     files=files, checks=[marks_are("a", "b", "b", "a")]),
        # An earlier version's mark is kept and gains this machine's fingerprint.
        OperatorCase("mark-without-fingerprint-kept",
                     [CloneStep(["--version"], out_has=["Kelo enroller "],
                                after=earlier_version_mark("a")),
                      CloneStep(["--check"], out_has=["机器码：没有记录生成它的机器"]),
                      CloneStep(after=stored("a", ONE, MARK)), CloneStep(machine=TWO, box="b",
                                                                         copy_from="a",
                                                                         err_has=elsewhere)],
                     files=files, checks=[marks_are("M", "b")]),
        # The registry lost the mark, mark.dat kept it: on the same machine the old mark comes
        # back; a data drive moved into another machine makes a new one.
        OperatorCase("registry-lost-mark-dat-kept",
                     [CloneStep(after=registry_mark_removed("a")),
                      CloneStep(after=then(stored("a", ONE), registry_mark_removed("a"))),
                      CloneStep(machine=TWO, err_has=elsewhere, after=stored("a", TWO))],
                     files=files, checks=[marks_are("a", "a", "b")]),
        # Firmware without a UUID: as before, nothing recorded, and a stored fingerprint of
        # another machine does not count.
        OperatorCase("placeholder-uuid",
                     [CloneStep(machine=ZEROS, after=stored("a", None)),
                      CloneStep(["--check"], machine=ZEROS, out_has=["机器码：本机没有固件 UUID"]),
                      CloneStep(machine=ZEROS),
                      CloneStep(machine=ONE, box="b", copy_from="a"),
                      CloneStep(machine=ZEROS, box="c", copy_from="b", after=stored("c", ONE))],
                     files=files, checks=[marks_are("a", "a", "a", "a")]),
        # Eight enrollers started together on a fresh clone upload one new mark, the stored one.
        OperatorCase("eight-at-once-on-a-fresh-copy",
                     [CloneStep(),
                      CloneStep(machine=TWO, box="b", copy_from="a", together=8, err_has=[]),
                      CloneStep(machine=TWO, box="b", after=stored("b", TWO))],
                     files=files,
                     checks=[lambda run: told_once(run.earlier[-1]),
                             marks_are("a", *["b"] * 8, "b")]),
    ]


def real_firmware_stored(h, case, folder, run):
    with open(PRODUCT_UUID) as f:
        want = f.read().strip().lower()
    kept = read(os.path.join(folder, "state", "fingerprint"))
    expect(kept == want + "\n", "the stored fingerprint is %r, the firmware's %r" % (kept, want))


def copied_state(h, case, folder, run):
    """The state folder as a clone finds it: another machine's mark and fingerprint."""
    state = os.path.join(folder, "state")
    os.makedirs(state, exist_ok=True)
    with open(os.path.join(state, "mark"), "w") as f:
        f.write(MARK + "\n")
    with open(os.path.join(state, "fingerprint"), "w") as f:
        f.write(fingerprint_of(ONE) + "\n")


def native_cases():
    files = {"pw.txt": "secret\n"}
    return [
        # The machine's own firmware UUID: kept beside the mark, and the mark kept with it.
        OperatorCase("real-firmware-uuid",
                     [CloneStep(after=real_firmware_stored), CloneStep(),
                      CloneStep(["--check"], out_has=["机器码：在本机生成"])],
                     files=files, checks=[marks_are("a", "a")]),
        # Twelve enrollers started together on a fresh clone upload one new mark.
        OperatorCase("twelve-at-once-on-a-fresh-clone",
                     [CloneStep(["--version"], out_has=["Kelo enroller "], after=copied_state),
                      CloneStep(together=12, err_has=[]),
                      CloneStep(after=real_firmware_stored)],
                     files=files,
                     checks=[lambda run: told_once(run.earlier[-1]),
                             marks_are(*["b"] * 12, "b")]),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    e2e.add_suite_arguments(parser, "clone-work", 6, "LC_ALL of the runs")
    parser.set_defaults(client=None)
    args = parser.parse_args()
    windows = args.enroller.lower().endswith(".exe")
    cases = wine_cases() if windows else native_cases()
    need = "dbus-id-mount" if windows else "dmi-uuid"
    if not has_capability(need):
        for case in cases:
            if not args.filter or args.filter in case.name:
                print(skip_line(case.name, need), flush=True)
        print("0 of 0 cases passed")
        return 0
    for c in cases:
        c.native, c.wine = not windows, windows
    harness = CloneHarness(args)
    selected = e2e.select_cases(harness, cases, args)
    return e2e.run_cases(harness, selected, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
