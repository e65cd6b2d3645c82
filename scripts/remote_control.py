"""Starts the real orvi-remote with a control socket in an isolated home and talks to it.

Shared by the project's scripts (screenshots, gallery, weight measurement)."""
import json
import os
import socket
import subprocess
import sys
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find_binary(explicit=None):
    if explicit:
        return explicit
    for build in ("release", "asan"):
        candidate = os.path.join(ROOT, "build", build, "apps", "remote", "orvi-remote")
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit("no orvi-remote binary: build one (scripts/run builds build/release) or pass --binary")


def isolated_env(work, extra=None):
    """The caller's environment without REMOTE_*/ORVI_*/XDG_* (no live sessions, keys or own
    document reach the program) and with HOME and XDG inside work."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("REMOTE_", "ORVI_", "XDG_"))}
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_STATE_HOME=home + "/.local/state", XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=work)
    env.update(extra or {})
    return env


class Remote:
    def __init__(self, binary, work, args=(), env=None, headless=True, name="program", launcher=()):
        self.socket_path = os.path.join(work, name + ".sock")
        self.log = open(os.path.join(work, name + ".log"), "w")
        command = [binary, "--control", self.socket_path, "--document", os.path.join(work, name + ".sqlite3")]
        if headless:
            command.append("--headless")
        self.started = time.monotonic()
        # A launcher (say "ip netns exec NAME") must exec the program so the pid stays its own.
        self.process = subprocess.Popen(list(launcher) + command + list(args), env=env or isolated_env(work),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = self.started + 30
        while not self._answers():
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit(f"the program did not open its control socket; see {self.log.name}")
            time.sleep(0.002)

    def _answers(self):
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.connect(self.socket_path)
                return True
            except OSError:
                return False

    @property
    def pid(self):
        return self.process.pid

    def send(self, request, check=True):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.socket_path)
            s.sendall((json.dumps(request) + "\n").encode())
            reply = b""
            while not reply.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        answer = json.loads(reply)
        if check and (not answer.get("ok", True) or answer.get("result") in ("failure", "not-handled")):
            sys.exit(f"{request} failed: {answer}")
        return answer

    def press(self, node):
        return self.send({"cmd": "a11y-action", "id": node, "action": "press"})

    def type(self, field, text):
        return self.send({"cmd": "a11y-action", "id": "remote.field:" + field, "action": "set-text", "text": text})

    def upsert(self, name, host, port, user, kind, auth, group=""):
        profile_id = str(uuid.uuid4())
        self.dispatch("UpsertConnection", id=profile_id, name=name, host=host, port=port, user=user, kind=kind,
                      auth=auth, group=group)
        return profile_id

    def dispatch(self, action, **fields):
        """Dispatches an action as the application's own, e.g. dispatch("RenameConnection", id=..., name=...)."""
        return self.send({"cmd": "dispatch", "kind": "remote.action", "payload": json.dumps({action: fields})})

    def status(self):
        status = self.send({"cmd": "state"})["state"]["status"]
        return status["kind"] if status else "none"

    def shot(self, path):
        self.send({"cmd": "frame"})
        self.send({"cmd": "screenshot", "path": path})
        print(path)

    def kill_now(self):
        """Ends the program at once, as a crash or a power cut would."""
        self.process.kill()
        self.process.wait()
        self.log.close()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.log.close()
