"""Two Syncthing instances sharing one folder, each in a network namespace of its own, joined by
a veth pair and nothing else: no discovery, relays or route out, so they find each other only
at their static addresses. Needs root and the Debian packages syncthing, iproute2 and curl.

Shared by the end-to-end sync test and the sync latency benchmark. Everything started is ended
by its pid and the namespaces are deleted on close, also when the caller fails part way."""
import json
import os
import shutil
import signal
import subprocess
import time
import xml.etree.ElementTree as ET

FOLDER_ID = "remote-profiles"
API_KEY = "remote-test-key"
SUBNET = "10.213.47."  # only ever inside the two namespaces


def missing_tools():
    """What to install before a pair can start, as Debian package names."""
    needed = {"syncthing": "syncthing", "ip": "iproute2", "curl": "curl"}
    return [package for tool, package in needed.items() if shutil.which(tool) is None]


def _run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def _set(parent, tag, text):
    node = parent.find(tag)
    if node is None:
        node = ET.SubElement(parent, tag)
    node.text = text


class Side:
    def __init__(self, pair, name, address):
        self.name = name
        self.namespace = f"rst{os.getpid()}{name}"
        self.address = address
        self.home = os.path.join(pair.work, "syncthing-" + name)
        self.folder = os.path.join(pair.work, "folder-" + name)
        self.process = None
        self.device_id = None

    def launcher(self):
        """Prefix that runs a program inside this side's namespace, keeping its pid."""
        return ["ip", "netns", "exec", self.namespace]

    def rest(self, path, method="GET"):
        """One REST request to this side's Syncthing, through curl inside its namespace."""
        result = subprocess.run(self.launcher() + ["curl", "-sf", "-X", method, "-H", "X-API-Key: " + API_KEY,
                                                   "http://127.0.0.1:8384" + path],
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None


class SyncthingPair:
    def __init__(self, work):
        self.work = work
        self.a = Side(self, "a", SUBNET + "1")
        self.b = Side(self, "b", SUBNET + "2")
        self._namespaces = []
        try:
            self._network()
            for side in (self.a, self.b):
                _run("syncthing", "generate", "--home=" + side.home, "--no-default-folder", "--skip-port-probing")
                side.device_id = _run("syncthing", "serve", "--home=" + side.home, "--device-id").strip()
                os.makedirs(os.path.join(side.folder, ".stfolder"), exist_ok=True)
            for side, peer in ((self.a, self.b), (self.b, self.a)):
                self._configure(side, peer)
                self._start(side)
            self._wait_connected()
        except BaseException:
            self.close()
            raise

    def sides(self):
        return (self.a, self.b)

    def _network(self):
        for side in self.sides():
            _run("ip", "netns", "add", side.namespace)
            self._namespaces.append(side.namespace)
        veth = f"vr{os.getpid()}"
        _run("ip", "link", "add", veth + "a", "netns", self.a.namespace, "type", "veth", "peer", "name", veth + "b",
             "netns", self.b.namespace)
        for side in self.sides():
            inside = side.launcher() + ["ip"]
            _run(*inside, "link", "set", "lo", "up")
            _run(*inside, "addr", "add", side.address + "/24", "dev", veth + side.name)
            _run(*inside, "link", "set", veth + side.name, "up")

    # The configuration is written before the only start: a change later would restart it.
    def _configure(self, side, peer):
        path = os.path.join(side.home, "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        options = root.find("options")
        for tag in ("globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled", "natEnabled",
                    "crashReportingEnabled", "startBrowser", "announceLANAddresses"):
            _set(options, tag, "false")
        _set(options, "listenAddress", f"tcp://{side.address}:22000")
        _set(options, "globalAnnounceServer", "")
        _set(options, "urAccepted", "-1")  # 0 would mean "not asked yet"
        _set(options, "autoUpgradeIntervalH", "0")
        _set(options, "reconnectionIntervalS", "2")
        gui = root.find("gui")
        gui.set("tls", "false")
        _set(gui, "address", "127.0.0.1:8384")
        _set(gui, "apikey", API_KEY)

        defaults = root.find("defaults")
        device = ET.fromstring(ET.tostring(defaults.find("device")))
        device.set("id", peer.device_id)
        device.set("name", peer.name)
        _set(device, "address", f"tcp://{peer.address}:22000")
        root.insert(list(root).index(gui), device)

        folder = ET.fromstring(ET.tostring(defaults.find("folder")))
        folder.set("id", FOLDER_ID)
        folder.set("label", FOLDER_ID)
        folder.set("path", side.folder)
        folder.set("fsWatcherEnabled", "true")
        folder.set("fsWatcherDelayS", "1")  # whole seconds; 0 would turn the watcher off
        folder.set("rescanIntervalS", "3600")
        _set(folder, "pullerPauseS", "2")  # 0 means a minute's pause after a failed pull
        for member in folder.findall("device"):
            folder.remove(member)
        for member_id in (side.device_id, peer.device_id):
            member = ET.SubElement(folder, "device", {"id": member_id, "introducedBy": ""})
            ET.SubElement(member, "encryptionPassword")
        root.insert(0, folder)
        tree.write(path)

    def _start(self, side):
        log = open(os.path.join(self.work, f"syncthing-{side.name}.log"), "w")
        environment = ["env", "-i", "PATH=/usr/bin:/bin", "HOME=" + side.home, "STNOUPGRADE=1", "STHASHING=minio"]
        side.process = subprocess.Popen(side.launcher() + environment + [
            "syncthing", "serve", "--home=" + side.home, "--no-browser", "--no-restart", "--no-upgrade"],
            stdout=log, stderr=subprocess.STDOUT)
        log.close()

    def _wait_connected(self, timeout=30):
        deadline = time.monotonic() + timeout
        for side, peer in ((self.a, self.b), (self.b, self.a)):
            while not self._connected(side, peer):
                if side.process.poll() is not None:
                    log = os.path.join(self.work, f"syncthing-{side.name}.log")
                    raise RuntimeError(f"syncthing in {side.namespace} exited; see {log}")
                if time.monotonic() > deadline:
                    raise RuntimeError(f"the two syncthing instances did not connect within {timeout} s")
                time.sleep(0.1)

    @staticmethod
    def _connected(side, peer):
        reply = side.rest("/rest/system/connections")
        return reply is not None and json.loads(reply)["connections"].get(peer.device_id, {}).get("connected", False)

    def scan(self, side, file_name):
        """Asks a side's Syncthing to look at one file now instead of after its watcher's delay."""
        return side.rest(f"/rest/db/scan?folder={FOLDER_ID}&sub={file_name}", method="POST") is not None

    def close(self):
        for side in self.sides():
            if side.process is not None and side.process.poll() is None:
                side.process.send_signal(signal.SIGTERM)
        for side in self.sides():
            if side.process is None:
                continue
            try:
                side.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                side.process.kill()
                side.process.wait()
        for namespace in self._namespaces:
            subprocess.run(["ip", "netns", "del", namespace], capture_output=True)
        self._namespaces = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
