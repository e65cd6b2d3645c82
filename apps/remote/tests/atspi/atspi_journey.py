#!/usr/bin/python3
"""The program read and driven through the desktop's accessibility bus alone, as a screen reader
does: on a private Xvfb display and a private session bus, with the accessibility bus launched
on demand. Once at scale factor 1 with the whole journey, once at 2 for the bounds.
Usage: atspi_journey.py <program>"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WAIT = 30  # seconds for anything the program does in answer


def missing_packages():
    missing = []
    if not shutil.which("Xvfb"):
        missing.append("xvfb")
    if not shutil.which("dbus-run-session"):
        missing.append("dbus")
    if not os.path.exists(LAUNCHER):
        missing.append("at-spi2-core")
    if not shutil.which("xwininfo"):
        missing.append("x11-utils")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    return missing


def fail(message):
    if HEARD:
        print("last events heard:", HEARD[-20:], file=sys.stderr)
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Xvfb:
    # Room for the first window at scale factor 2, so both scales lay out the same logical size.
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2880x1800x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            number = ready.readline().strip()
        if not number:
            self.process.kill()
            fail("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


def program_environment(home, display, scale):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("REMOTE_", "XDG_", "QT_"))}
    for name, sub in [("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_STATE_HOME", "state"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")]:
        env[name] = os.path.join(home, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env.update(HOME=home, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_SCALE_FACTOR=str(scale), ORVI_REMOTE_SAMPLE="1")
    return env


# Reading the tree. Every read goes to the program again: nothing is cached between polls.

def descendants(node, depth=0):
    if node is None or depth > 16:
        return
    yield node
    for i in range(node.childCount):
        yield from descendants(node.getChildAtIndex(i), depth + 1)


def role_name(node):
    return node.getRoleName()


def matches(node, role, name):
    return role_name(node) == role and (name is None or node.name == name)


# What the program announced, as (event type, source name, detail) in order of arrival.
HEARD = []


def listen():
    import pyatspi

    def heard(event):
        try:
            HEARD.append((event.type, event.source.name, event.detail1))
        except Exception:  # a source gone before it was read
            HEARD.append((event.type, None, event.detail1))

    pyatspi.Registry.registerEventListener(heard, "object:children-changed", "object:state-changed:focused",
                                           "object:text-changed", "object:property-change:accessible-name")


def take_events():
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def heard_since(mark, kind, name):
    return any(t.startswith(kind) and n == name for t, n, _ in HEARD[mark:])


def eventually(what, check, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        take_events()
        try:
            found = check()
        except Exception:  # a node that vanished between reads
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            fail("gave up waiting for " + what)
        time.sleep(0.2)


def find(root, role, name=None, within=None):
    """The first node with the role (and name) under `within` (a node) or the whole window."""
    return eventually(f"a {role} named {name!r}",
                      lambda: next((n for n in descendants(within or root()) if matches(n, role, name)), None))


def gone(root, role, name):
    eventually(f"the {role} named {name!r} to go",
               lambda: not any(matches(n, role, name) for n in descendants(root())))


def do_action(node, action):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        fail(f"{role_name(node)} {node.name!r} offers {names}, not {action}")
    actions.doAction(names.index(action))


def state_of(node):
    import pyatspi
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def extents(node):
    import pyatspi
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return aw > 0 and ah > 0 and ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def x_window_geometry(display, title):
    out = subprocess.run(["xwininfo", "-display", display, "-name", title], capture_output=True, text=True).stdout
    fields = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    if "Width" not in fields:
        return None
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]), int(fields["Width"]),
            int(fields["Height"]))


def application_of(pid):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def check_window_and_bounds(app, display, scale):
    """The application has its window as a child; the window and every control a reader can act
    on and is told is showing are where the X server has them, in its pixels."""
    window = app.getChildAtIndex(0)
    if app.childCount != 1 or role_name(window) != "frame" or window.name != "Remote":
        fail(f"the application's children are not the one window: {app.childCount}, {role_name(window)!r}")
    geometry = eventually("the X window", lambda: x_window_geometry(display, "Remote"))
    if extents(window) != geometry:
        fail(f"the window reads {extents(window)}, the X server has it at {geometry}")
    search = find(lambda: window, "text", "Search saved connections")
    field = eventually("bounds for the search field", lambda: extents(search) if extents(search)[2] > 0 else None)
    if not inside(field, geometry):
        fail(f"the search field at {field} is outside the window at {geometry}")
    acted = 0
    for node in descendants(window):
        try:
            has_actions = node.queryAction().nActions > 0
        except NotImplementedError:
            continue
        if not has_actions or "showing" not in state_of(node):
            continue
        try:
            box = extents(node)
        except NotImplementedError:
            continue
        if box[2] == 0:
            continue
        acted += 1
        # A row the list has scrolled half away still shows its visible half.
        if not overlaps(box, geometry):
            fail(f"{role_name(node)} {node.name!r} at {box} is shown but outside the window at {geometry} "
                 f"(scale {scale})")
    if acted < 5:
        fail(f"only {acted} controls have bounds")
    print(f"scale {scale}: window {geometry}, search field {field}, {acted} controls shown")
    return field


def journey(app):
    """Add a device profile, connect to the demo device, disconnect, delete: through the bus alone."""
    window = lambda: app.getChildAtIndex(0)  # noqa: E731

    # The list items are found by name.
    studio = find(window, "list item", "Studio Node")
    if "Orvi device" not in studio.description:
        fail("the row's description does not say its kind: " + studio.description)

    # A new profile through the form's fields and Save.
    do_action(find(window, "push button", "New connection"), "Press")
    find(window, "heading", "New connection")
    do_action(find(window, "page tab", "Orvi device"), "Press")
    device = find(window, "list item", "Studio Node", within=find(window, "list", "Discovered Orvi devices"))
    do_action(device, "Press")
    # Focus moves from field to field, and the reader is told.
    name = find(window, "text", "Connection name")
    for field in (find(window, "text", "Device node"), name):
        mark = len(HEARD)
        do_action(field, "SetFocus")
        eventually(f"{field.name} to have focus", lambda: "focused" in state_of(field))
        eventually(f"news that {field.name} has focus",
                   lambda: heard_since(mark, "object:state-changed:focused", field.name))
    mark = len(HEARD)
    name.queryEditableText().setTextContents("Lab Bench")
    eventually("the name field to read Lab Bench", lambda: name.queryText().getText(0, -1) == "Lab Bench")
    eventually("news of the name field's text", lambda: heard_since(mark, "object:text-changed", "Connection name"))
    mark = len(HEARD)
    do_action(find(window, "push button", "Save connection"), "Press")
    row = find(window, "list item", "Lab Bench")
    eventually("news of the new row", lambda: heard_since(mark, "object:children-changed:add", "Saved connections"))

    # Connect through the Action interface; the dialog is read and confirmed.
    do_action(find(window, "push button", "Connect", within=row), "Press")
    dialog = find(window, "dialog")
    if "Lab Bench" not in dialog.name or not dialog.description:
        fail(f"the dialog reads {dialog.name!r}: {dialog.description!r}")
    cancel = find(window, "push button", "Cancel", within=dialog)
    confirm = next(n for n in descendants(dialog) if role_name(n) == "push button" and n is not cancel
                   and n.name != "Cancel")
    print(f"dialog: {dialog.name} / {dialog.description} / {confirm.name}")
    do_action(confirm, "Press")

    # The session page's status is read until the demo device has let us in.
    find(window, "heading", "Lab Bench")
    status = eventually("the status Connected",
                        lambda: next((n for n in descendants(window())
                                      if role_name(n) == "label" and n.name == "Connected"), None))
    print("session status: " + status.name)
    do_action(find(window, "push button", "Disconnect"), "Press")
    row = find(window, "list item", "Lab Bench")

    # Delete: the row's Edit, the form's Delete, the dialog's confirmation.
    do_action(find(window, "push button", "Edit connection", within=row), "Press")
    find(window, "heading", "Edit connection")
    do_action(find(window, "push button", "Delete connection"), "Press")
    dialog = find(window, "dialog")
    confirm = next(n for n in descendants(dialog) if role_name(n) == "push button" and n.name != "Cancel")
    print(f"dialog: {dialog.name} / {confirm.name}")
    do_action(confirm, "Press")
    gone(window, "list item", "Lab Bench")
    find(window, "list item", "Studio Node")


def run(program, scale):
    xvfb = Xvfb()
    home = tempfile.mkdtemp(prefix="remote-atspi-")
    process = subprocess.Popen([program, "--demo-device"], env=program_environment(home, xvfb.display, scale))
    try:
        # The reader comes after the window: the program must hand its tree over late.
        app = eventually("the program on the accessibility bus", lambda: application_of(process.pid))
        eventually("the program's window on the bus", lambda: app.childCount > 0)
        field = check_window_and_bounds(app, xvfb.display, scale)
        if scale == 1:
            listen()
            journey(app)
        if process.poll() is not None:
            fail(f"the program ended with {process.returncode}")
        return field
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        xvfb.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    missing = missing_packages()
    if missing:
        fail("missing Debian packages: " + " ".join(missing))
    if len(sys.argv) < 2:
        fail("usage: atspi_journey.py <program>")
    if "--on-private-bus" not in sys.argv:
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__, "--on-private-bus"]
                  + sys.argv[1:])
    program = [a for a in sys.argv[1:] if a != "--on-private-bus"][0]
    at_one = run(program, 1)
    at_two = run(program, 2)
    # The same logical layout in both: every pixel figure doubles, give or take the rounding of
    # half pixels to whole ones.
    if any(abs(two - 2 * one) > 2 for one, two in zip(at_one, at_two)):
        fail(f"the search field is at {at_one} at scale 1 but {at_two} at scale 2")
    print("ok")


if __name__ == "__main__":
    main()
