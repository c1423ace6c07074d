"""Helpers the Python test suites share: folders of their own, a Wine prefix of a test's own, the
product's promised times as this machine keeps them, and skips that name a missing capability."""

import errno
import os
import socket
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
CAPABILITIES = os.path.join(ROOT, "testsupport", "capabilities")


def promised_seconds(seconds):
    """A time the product promises (its 10-second transfer limit, the bounds built on it) as this
    machine can keep it: stretched by KELO_TIME_FACTOR where the machine is known to be slow (the
    emulated one that runs the 32-bit Windows programs sets it). Only such bounds stretch; other
    waits of a test are merely generous."""
    return seconds * float(os.environ.get("KELO_TIME_FACTOR") or 1)


def temp_folder(name, under=None):
    """A new folder of the test's own: below `under` (a build folder) when given, else below the
    system's temporary folder."""
    if under:
        os.makedirs(under, exist_ok=True)
    return tempfile.mkdtemp(prefix=name + "-", dir=under)


class WineBox:
    """A Wine prefix of one test's own in `folder`, copied from the build's template (in
    `wine_base`) when its first program starts; `folder`/d and `folder`/e are its drives D: and E:.
    Every program of the test starts through launcher() so that they share it. The prefix is
    copied from the template of `locale` (LC_ALL), by default the caller's."""

    def __init__(self, wine_base, folder, locale=None):
        self.wine_base = os.path.abspath(wine_base)
        self.folder = os.path.abspath(folder)
        self.env = dict(os.environ, LC_ALL=locale) if locale else None

    def launcher(self):
        return [WINE_RUN, "--prefix", self.wine_base, "--in", self.folder]

    def drive(self, letter):
        path = os.path.join(self.folder, letter.lower())
        os.makedirs(path, exist_ok=True)
        return path

    def prepare(self):
        """Makes the prefix now (before any program runs in it), to put files into its drive C:."""
        subprocess.run(self.launcher() + ["--prepare"], env=self.env, check=True)
        return os.path.join(self.folder, "prefix", "drive_c")

    def hold_server(self):
        """Keeps the prefix's Wine server running until remove(): what only the server holds
        (a key it denies, say) then lasts from one program of the test to the next."""
        subprocess.run(self.launcher() + ["--hold"], env=self.env, check=True)

    def stop(self):
        """Ends the prefix's Wine processes, its server included; the folder stays."""
        subprocess.run([WINE_RUN, "--stop", self.folder], env=self.env, check=False)

    def remove(self):
        subprocess.run([WINE_RUN, "--remove", self.folder], env=self.env, check=False)


class ClosedPort:
    """A loopback port that refuses every connection at once for as long as this object is open:
    sockets bound to it, on 127.0.0.1 and (where the machine has it) ::1, that never listen. A
    port picked and let go would be free for the next server any other test starts meanwhile."""

    def __init__(self):
        while True:
            self.sockets = [socket.socket()]
            self.sockets[0].bind(("127.0.0.1", 0))
            self.port = self.sockets[0].getsockname()[1]
            try:
                v6 = socket.socket(socket.AF_INET6)
            except OSError:
                return  # no IPv6 here: nobody can listen on ::1 either
            self.sockets.append(v6)
            try:
                v6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                v6.bind(("::1", self.port))
                return
            except OSError as e:
                if e.errno != errno.EADDRINUSE:
                    v6.close()
                    self.sockets.pop()
                    return  # no ::1 on this machine's loopback
                self.close()  # someone listens there: another port

    def close(self):
        for s in self.sockets:
            s.close()


def capability_names():
    """The named capabilities a test may be skipped for (defined once, in `capabilities`)."""
    out = subprocess.run([CAPABILITIES, "--names"], capture_output=True, text=True, check=True)
    return out.stdout.split()


def has_capability(name):
    """Whether this machine has the named capability (its probe in `capabilities`)."""
    if name not in capability_names():
        raise ValueError("no such capability: %s" % name)
    return subprocess.run([CAPABILITIES, "--has", name], capture_output=True).returncode == 0


def skip_line(what, capability):
    """The line a suite prints for a case it skips: only ever for a missing capability."""
    if capability not in capability_names():
        raise ValueError("no such capability: %s" % capability)
    return "SKIP %s (missing capability: %s)" % (what, capability)
