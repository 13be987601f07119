"""Drives a running Qt program through the AT-SPI accessibility tree.

Tests start the real built program under the current X display, in a
temporary home of its own, and then look at it and work it the way a screen
reader or an automation tool would. Run with Debian's /usr/bin/python3: the
bindings come from python3-gi and gir1.2-atspi-2.0, real input and
screenshots through python3-xlib.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import struct
import warnings
import zlib

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# libatspi gives up on a call after 0.8 s by default, which a program still
# drawing its first frames on a loaded two-core machine can miss.
Atspi.set_timeout(5000, 30000)


class AtspiFailure(AssertionError):
    pass


def poll(what, probe, timeout=15.0, interval=0.1):
    """Calls probe() until it returns something truthy, or fails naming what.

    The tree is built lazily and calls into a busy program time out now and
    then, so both a falsy answer and a D-Bus error just mean "not yet".
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = probe()
            if result:
                return result
        except GLib.Error as error:
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error.message})" if last_error else ""
            raise AtspiFailure(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


def ensure_accessibility_bus(timeout=15.0):
    """Starts the accessibility bus in this D-Bus session if it isn't there.

    Asking org.a11y.Bus for its address makes the session bus start
    at-spi-bus-launcher; a program that starts before that never finds the
    bus and exposes nothing.
    """
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def address():
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE,
                                  5000, None)
        return reply.unpack()[0]

    return poll("the accessibility bus (org.a11y.Bus)", address, timeout)


def _name(accessible):
    try:
        return accessible.get_name() or ""
    except GLib.Error:
        return ""


def _role(accessible):
    try:
        return accessible.get_role_name() or ""
    except GLib.Error:
        return ""


def _interfaces(accessible):
    try:
        return accessible.get_interfaces()
    except GLib.Error:
        return []


def walk(root, limit=5000):
    """Every accessible under root, breadth first, root included."""
    queue, seen = [root], 0
    while queue and seen < limit:
        node = queue.pop(0)
        seen += 1
        yield node
        try:
            count = node.get_child_count()
        except GLib.Error:
            continue
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except GLib.Error:
                continue
            if child is not None:
                queue.append(child)


def describe(root, limit=400):
    """One "role 'name'" per named accessible, for failure messages."""
    lines = [f"{_role(node)} {_name(node)!r}" for node in walk(root) if _name(node)]
    return "\n  ".join(lines[:limit]) or "(nothing named)"


def states(accessible):
    """The state names now in effect, e.g. {"checked", "enabled", "showing"}."""
    accessible.clear_cache()
    found = set()
    state_set = accessible.get_state_set()
    for state in state_set.get_states():
        found.add(state.value_nick.replace("-", " "))
    return found


def showing(accessible):
    """Whether it is on screen now; one that has just gone away is not."""
    try:
        return "showing" in states(accessible)
    except GLib.Error:
        return False


def record(**fields):
    """One stored record as the program keeps it in its preference file: a
    compact JSON text, keys in the program's order."""
    return json.dumps(fields, ensure_ascii=False, separators=(",", ":"))


def action_names(accessible):
    if "Action" not in _interfaces(accessible):
        return []
    with warnings.catch_warnings():
        # Its replacement, atspi_action_get_name, is hidden in Python behind
        # Accessible.get_name.
        warnings.simplefilter("ignore", DeprecationWarning)
        return [accessible.get_action_name(i) for i in range(accessible.get_n_actions())]


def do_action(accessible, name):
    names = action_names(accessible)
    if name not in names:
        raise AtspiFailure(f"{_role(accessible)} {_name(accessible)!r} has no action {name!r}; "
                           f"it has {names}")
    if not accessible.do_action(names.index(name)):
        raise AtspiFailure(f"action {name!r} on {_name(accessible)!r} was refused")


def text(accessible):
    """The text an accessible shows: its Text interface, or else its name."""
    accessible.clear_cache()
    if "Text" in _interfaces(accessible):
        return accessible.get_text(0, -1)
    return _name(accessible)


def set_text(accessible, value, program=None):
    """Replaces the text of a field.

    Qt Quick 6.4 gives its fields a Text interface but no EditableText one,
    so without it the field gets focus and the text is typed into it with
    real key events, the way a person would enter it.
    """
    if "EditableText" in _interfaces(accessible):
        if not accessible.set_text_contents(value):
            raise AtspiFailure(f"setting the text of {_name(accessible)!r} was refused")
        return
    if program is None:
        raise AtspiFailure(f"{_role(accessible)} {_name(accessible)!r} is not editable over "
                           f"AT-SPI; pass the program to type into it instead")
    do_action(accessible, "SetFocus")
    poll(f"focus on {_name(accessible)!r}", lambda: "focused" in states(accessible), 5.0)
    with XDisplay() as x:
        x.focus_program(program.process.pid)
        x.key("ctrl+a")
        x.key("BackSpace")
        x.type(value)


class XDisplay:
    """Real input and pictures through the X server (needs python3-xlib).

    Input goes through XTEST from here rather than through the AT-SPI
    registry: the registry is started by the D-Bus session, which may know
    no display or another test's one.
    """

    def __init__(self, name=None):
        from Xlib import X, XK, display
        from Xlib.ext import xtest
        self.X, self.XK, self.xtest = X, XK, xtest
        self.connection = display.Display(name)
        self.root = self.connection.screen().root
        self.spare_keycode = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.connection.close()
        return False

    def focus_program(self, pid):
        """Gives the keyboard to the program's top-level window.

        Xvfb runs no window manager, so nothing else would.
        """
        X = self.X
        pid_atom = self.connection.intern_atom("_NET_WM_PID")
        for window in self.root.query_tree().children:
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            if prop and prop.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
                window.set_input_focus(X.RevertToParent, X.CurrentTime)
                self.connection.sync()
                time.sleep(0.2)
                return
        raise AtspiFailure(f"no mapped X window belongs to process {pid}")

    def _keycode(self, keysym):
        keycode = self.connection.keysym_to_keycode(keysym)
        if keycode:
            return keycode, self.connection.keycode_to_keysym(keycode, 0) != keysym
        # Characters the keymap lacks (CJK) go through a free keycode,
        # mapped to that character for the moment it is typed.
        info = self.connection.display.info
        if self.spare_keycode is None:
            count = info.max_keycode - info.min_keycode + 1
            mapping = self.connection.get_keyboard_mapping(info.min_keycode, count)
            free = [i for i, syms in enumerate(mapping) if not any(syms)]
            if not free:
                raise AtspiFailure("the X keymap has no free keycode to type with")
            self.spare_keycode = info.min_keycode + free[-1]
        self.connection.change_keyboard_mapping(self.spare_keycode, [(keysym, keysym)])
        self.connection.sync()
        time.sleep(0.05)
        return self.spare_keycode, False

    def _tap(self, keycodes):
        X = self.X
        for keycode in keycodes:
            self.xtest.fake_input(self.connection, X.KeyPress, keycode)
        for keycode in reversed(keycodes):
            self.xtest.fake_input(self.connection, X.KeyRelease, keycode)
        self.connection.sync()
        time.sleep(0.02)

    def key(self, combination):
        """Presses e.g. "Return", "Escape" or "ctrl+a"."""
        names = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}
        keycodes = []
        for part in combination.split("+"):
            keysym = self.XK.string_to_keysym(names.get(part, part))
            if not keysym:
                raise AtspiFailure(f"unknown key {part!r}")
            keycodes.append(self._keycode(keysym)[0])
        self._tap(keycodes)

    def type(self, value):
        shift = self._keycode(self.XK.XK_Shift_L)[0]
        for char in value:
            code = ord(char)
            keysym = code if 0x20 <= code < 0x7F or 0xA0 <= code <= 0xFF else 0x1000000 + code
            keycode, shifted = self._keycode(keysym)
            self._tap([shift, keycode] if shifted else [keycode])

    def program_windows(self, pid):
        """The program's top-level windows that are on the display (mapped)."""
        X = self.X
        pid_atom = self.connection.intern_atom("_NET_WM_PID")
        return [w for w in self.root.query_tree().children
                if (p := w.get_full_property(pid_atom, X.AnyPropertyType)) and p.value[0] == pid
                and w.get_attributes().map_state == X.IsViewable]

    def ask_to_close(self, window):
        """What a window manager's close button sends the window."""
        from Xlib import protocol
        protocols = self.connection.intern_atom("WM_PROTOCOLS")
        delete = self.connection.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, self.X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=self.X.NoEventMask)
        self.connection.sync()

    def click(self, accessible):
        """A real left click in the middle of an accessible on screen."""
        X = self.X
        box = accessible.get_extents(Atspi.CoordType.SCREEN)
        if box.width <= 0 or box.height <= 0:
            raise AtspiFailure(f"{_name(accessible)!r} has no place on screen to click")
        x, y = box.x + box.width // 2, box.y + box.height // 2
        self.xtest.fake_input(self.connection, X.MotionNotify, x=x, y=y)
        self.xtest.fake_input(self.connection, X.ButtonPress, 1)
        self.xtest.fake_input(self.connection, X.ButtonRelease, 1)
        self.connection.sync()

    def screenshot(self, path):
        """Saves the whole screen as a PNG."""
        X = self.X
        geometry = self.root.get_geometry()
        width, height = geometry.width, geometry.height
        image = self.root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
        if image.depth != 24 or self.connection.display.info.image_byte_order != X.LSBFirst:
            raise AtspiFailure(f"can only save 24-bit LSB screens, not depth {image.depth}")
        raw, rows = image.data, bytearray()
        stride = len(raw) // height
        for y in range(height):
            pixels = raw[y * stride:y * stride + width * 4]
            row = bytearray(width * 3)
            # 24-bit pixels travel as 32-bit little-endian words: B, G, R, pad.
            row[0::3], row[1::3], row[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
            rows += b"\0" + row

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
            out.write(chunk(b"IEND", b""))


class Program:
    """The built program, started in a temporary home of its own.

    Use as a context manager: leaving it stops the program and removes the
    home. The program is told apart from any other on the accessibility
    desktop by its process id, then by its window's title. Each start gets its own XDG_RUNTIME_DIR, since the program keeps its
    one-copy-per-user lock there.
    """

    def __init__(self, executable, preferences=None, window_title="Kelvane", arguments=(), env=None):
        self.executable = os.path.abspath(executable)
        self.preferences = preferences
        self.window_title = window_title
        self.arguments = list(arguments)
        self.extra_env = dict(env or {})
        self.home = None
        self.process = None
        self.app = None
        self.window = None

    # -- life cycle --------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def config_dir(self):
        return os.path.join(self.home, ".config", "Kelvane")

    def start(self, timeout=30.0, window=True):
        """Starts the program and waits for it on the accessibility desktop,
        and for its window unless window is False (a start that keeps it
        hidden)."""
        ensure_accessibility_bus()
        if self.home is None:
            self.home = tempfile.mkdtemp(prefix="kelvane-atspi-")
        for sub in (".config/Kelvane", ".local/share", ".cache", "runtime"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        if self.preferences is not None and not os.path.exists(os.path.join(self.config_dir, "preferences.json")):
            with open(os.path.join(self.config_dir, "preferences.json"), "w", encoding="utf-8") as f:
                f.write(self.preferences)
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            # Only the xcb platform carries the AT-SPI bridge; offscreen has none.
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        env.update(self.extra_env)
        if not env.get("DISPLAY"):
            raise AtspiFailure("no X display: run under xvfb-run")
        self.log_path = os.path.join(self.home, "program.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([self.executable] + self.arguments, env=env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        try:
            self.app = poll(f"process {self.process.pid} on the accessibility desktop",
                            self._find_app, timeout)
            # Answers must tell how the program is now, not what an earlier
            # event said.
            self.app.set_cache_mask(Atspi.Cache.NONE)
            if window:
                self.window = self.find(self.window_title, roles=("frame", "window", "dialog"),
                                        root=self.app, timeout=timeout)
        except AtspiFailure as failure:
            message = self._failure_context(f"{self.executable} did not show up: {failure}")
            self.stop()
            raise AtspiFailure(message) from None
        return self

    def _find_app(self):
        if self.process.poll() is not None:
            raise AtspiFailure(f"it ended with status {self.process.returncode}")
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except GLib.Error:
                continue
        return None

    def _failure_context(self, message):
        names = []
        try:
            desktop = Atspi.get_desktop(0)
            names = [_name(desktop.get_child_at_index(i)) for i in range(desktop.get_child_count())]
        except GLib.Error:
            pass
        return f"{message}\napplications on the desktop: {names}\nprogram output:\n{self.output()}"

    def output(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                return log.read()[-4000:]
        except (OSError, AttributeError):
            return ""

    def restart(self, timeout=30.0):
        """Ends the program and starts it again in the same home, as a user
        who quits and comes back."""
        self._end_process()
        self.app = self.window = None
        return self.start(timeout)

    def _end_process(self, timeout=10.0):
        if self.process is not None and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout)
            except ProcessLookupError:
                pass

    def stop(self, timeout=10.0):
        """Asks the program to end, and kills it if it doesn't in time."""
        self._end_process(timeout)
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    # -- looking things up -------------------------------------------------

    def find(self, name, roles=None, root=None, timeout=15.0, showing=False):
        """The first accessible called name (with one of roles, if given).

        Roles are AT-SPI role names: "check box", "push button", "label",
        "text", "heading", "list item", "combo box", "frame".
        """
        root = root or self.app
        roles = (roles,) if isinstance(roles, str) else roles

        def match():
            for node in walk(root):
                if _name(node) != name or (roles and _role(node) not in roles):
                    continue
                if showing and "showing" not in states(node):
                    continue
                return node
            return None

        try:
            return poll(f"{name!r}" + (f" with role {roles}" if roles else ""), match, timeout)
        except AtspiFailure as failure:
            raise AtspiFailure(f"{failure}\nnamed accessibles now:\n  {describe(root)}") from None

    def exists(self, name, roles=None, timeout=15.0):
        try:
            self.find(name, roles, timeout=timeout)
            return True
        except AtspiFailure:
            return False

    def preferences_json(self):
        path = os.path.join(self.config_dir, "preferences.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None


# The built program under test, given on the command line.
PROGRAM = None
# What CTest takes for a skipped test.
SKIPPED = 77


def run_tests():
    """Runs the calling script's tests against the program named first on
    its command line, and exits as CTest expects."""
    import sys
    import unittest
    global PROGRAM
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} PATH/TO/kelvane")
    PROGRAM = sys.argv.pop(1)
    result = unittest.main(module="__main__", exit=False, verbosity=2).result
    if result.failures or result.errors or result.testsRun == 0:
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
