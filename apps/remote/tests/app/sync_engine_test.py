#!/usr/bin/env python3
"""Two machines, each a network namespace with a Syncthing and the real program (headless, with
a document and a control socket of its own), sharing the sync folder through Syncthing alone:
an edit travels, concurrent edits of one profile merge alike, a program that was stopped
catches up when it starts, and a program killed while changes arrive loses none of them.
Needs root and the Debian package syncthing (scripts/install-deps).
Usage: sync_engine_test.py --binary PATH [unittest options]"""
import argparse
import json
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts"))
from remote_control import Remote  # noqa: E402
from syncthing_pair import SyncthingPair, missing_tools  # noqa: E402

BINARY = None
ARRIVAL_S = 60  # generous: Syncthing alone takes about a second


def eventually(done, timeout=ARRIVAL_S):
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def profiles(remote):
    """Every profile, one canonical text per profile, in the document's order."""
    return [json.dumps(p, sort_keys=True) for p in remote.send({"cmd": "profiles"})["profiles"]]


def names(remote):
    return {p["name"] for p in remote.send({"cmd": "profiles"})["profiles"]}


def upsert(remote, name):
    return remote.upsert(name, "10.0.0.7", 22, "ops", "Ssh", "Password")


def change_files(folder):
    """Name and content of every change file in a folder, the engine's own files left out."""
    out = {}
    for name in os.listdir(folder):
        if name.endswith(".odoc"):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
    return out


class SyncThroughSyncthing(unittest.TestCase):
    programs = {}

    @classmethod
    def setUpClass(cls):
        missing = missing_tools()
        if missing:
            raise AssertionError("this test needs the Debian package(s) " + ", ".join(missing) +
                                 ": run scripts/install-deps")
        if os.geteuid() != 0:
            raise AssertionError("this test makes network namespaces and must run as root")
        cls.work = tempfile.mkdtemp(prefix="sync-engine-")
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)
        cls.pair = SyncthingPair(cls.work)
        cls.addClassCleanup(cls.pair.close)
        cls.addClassCleanup(cls.stop_programs)

    @classmethod
    def stop_programs(cls):
        for remote in cls.programs.values():
            remote.close()

    def setUp(self):
        self.a = self.start(self.pair.a)
        self.b = self.start(self.pair.b)

    def start(self, side):
        """The side's program, started when it is not running; its document survives restarts."""
        remote = self.programs.get(side.name)
        if remote is not None and remote.process.poll() is None:
            return remote
        work = os.path.join(self.work, "program-" + side.name)
        os.makedirs(work, exist_ok=True)
        remote = Remote(BINARY, work, args=["--sync-folder", side.folder], launcher=side.launcher())
        self.programs[side.name] = remote
        return remote

    def stop(self, side):
        self.programs.pop(side.name).close()

    def assert_converged(self):
        self.assertTrue(eventually(lambda: profiles(self.a) == profiles(self.b)),
                        f"\nA: {profiles(self.a)}\nB: {profiles(self.b)}")

    def assert_healthy(self, remote):
        """No refused file (the engine's temporary files and marker among them) and one peer seen."""
        sync = remote.send({"cmd": "host"})["host"]["sync"]
        self.assertEqual(sync["refused"], [], sync)
        self.assertIsNone(sync["problem"], sync)
        remote.send({"cmd": "frame"})
        self.assertEqual(remote.send({"cmd": "list"})["list"]["sync_line"], "Synced with 1 device")

    def test_an_edit_on_one_machine_appears_on_the_other(self):
        started = time.monotonic()
        upsert(self.a, "Made on A")
        self.assertTrue(eventually(lambda: "Made on A" in names(self.b)), names(self.b))
        print(f"an edit on A reached B's program in {time.monotonic() - started:.2f} s", file=sys.stderr)
        upsert(self.b, "Made on B")
        self.assertTrue(eventually(lambda: "Made on B" in names(self.a)), names(self.a))
        self.assert_converged()
        self.assert_healthy(self.a)
        self.assert_healthy(self.b)

    def test_concurrent_edits_of_one_profile_merge_alike_on_both(self):
        shared = upsert(self.a, "Gateway")
        self.assertTrue(eventually(lambda: "Gateway" in names(self.b)))

        def on_b():
            self.b.dispatch("RenameConnection", id=shared, name="Gateway 2")
            self.b.dispatch("SetFavorite", id=shared, favorite=True)

        edit_b = threading.Thread(target=on_b)
        edit_b.start()
        self.a.dispatch("RenameConnection", id=shared, name="Main gateway")
        edit_b.join()
        self.assert_converged()
        merged = [p for p in self.b.send({"cmd": "profiles"})["profiles"] if p["id"] == shared]
        self.assertEqual(merged[0]["name"], "Main gateway 2")
        self.assertTrue(merged[0]["favorite"])

    def test_a_machine_whose_program_was_stopped_catches_up_when_it_starts(self):
        self.stop(self.pair.b)
        added = {"Added while B was away 1", "Added while B was away 2"}
        for name in sorted(added):
            upsert(self.a, name)
        # B's Syncthing still runs: wait until it holds A's files as A wrote them, then B's
        # program must have everything at its first answer, with no file event to wake it.
        self.assertTrue(eventually(lambda: change_files(self.pair.a.folder).items() <=
                                   change_files(self.pair.b.folder).items()))
        self.b = self.start(self.pair.b)
        self.assertLessEqual(added, names(self.b))
        self.assert_converged()

    def test_a_program_killed_while_changes_arrive_loses_none_of_them(self):
        burst = [f"Burst {i:03}" for i in range(120)]

        def write_burst():
            # In batches with pauses longer than the engine's watcher gathers changes for, so B
            # holds the first batch while the rest is still coming, however fast the machine.
            for i, name in enumerate(burst):
                if i and i % 30 == 0:
                    time.sleep(3)
                upsert(self.a, name)
                time.sleep(0.04)

        writer = threading.Thread(target=write_burst)
        writer.start()
        try:
            killed_with = None
            deadline = time.monotonic() + ARRIVAL_S
            while killed_with is None and time.monotonic() < deadline:
                arrived = len(names(self.b) & set(burst))
                if 0 < arrived < len(burst):
                    self.programs.pop(self.pair.b.name).kill_now()
                    killed_with = arrived
                time.sleep(0.02)
        finally:
            writer.join()
        self.assertIsNotNone(killed_with, "B never held part of the burst, so it was not killed while importing")
        print(f"B killed with {killed_with} of {len(burst)} changes imported", file=sys.stderr)
        self.b = self.start(self.pair.b)
        self.assertTrue(eventually(lambda: set(burst) <= names(self.b)), len(names(self.b) & set(burst)))
        self.assert_converged()
        self.assert_healthy(self.b)


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    # Class cleanups do not run when the run is interrupted; the namespaces must go all the same.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    finally:
        SyncThroughSyncthing.stop_programs()
        if hasattr(SyncThroughSyncthing, "pair"):
            SyncThroughSyncthing.pair.close()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
