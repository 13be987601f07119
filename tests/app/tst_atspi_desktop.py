"""The built program as a citizen of the desktop, worked over AT-SPI: the
start at log-in switch and the autostart entry it keeps, the program started
that way waiting in the tray, the desktop notification of a failed run and
what its click does, and runs that reach the local server only through the
proxy the environment names.

Usage (CTest sets the environment): xvfb-run -a /usr/bin/python3
tst_atspi_desktop.py PATH/TO/kelvane, inside the private D-Bus session of
scripts/test.sh with its unlocked keyring, with KELVANE_APP_ID,
KELVANE_OSS_SERVER, KELVANE_CONNECT_PROXY, KELVANE_DESKTOP_STANDIN and
KELVANE_DESKTOP_ENTRY set.

The local server speaks HTTPS for buckets under "oss.test", a name no
resolver knows: the program reaches it only through the test's CONNECT
proxy, and trusts its certificate through SSL_CERT_FILE. Notifications go to
a stand-in notification service on the session bus that records them.
"""

import configparser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# The suite leaves nothing behind in the source tree, compiled modules included.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "atspi"))
import kelvane_atspi as ka  # noqa: E402
from kelvane_atspi import Gio, GLib  # noqa: E402

APP_ID = os.environ.get("KELVANE_APP_ID", "")
ENTRY_NAME = f"{APP_ID}.desktop"

KEY_ID, SECRET = "LTAIdesktopTest0001", "desktop-test-secret-0123"
BUCKET, ENDPOINT = "kelvane-bkt", "oss.test"
CONNECT = f"CONNECT {BUCKET}.{ENDPOINT}:443 HTTP/1.1"
ACCOUNT_ID = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"
REFUSED_ID = "6b2c3d4e-5f6a-4b7c-9d8e-0f1a2b3c4d5e"
BUCKET_ID = "7c3d4e5f-6a7b-4c8d-8e9f-1a2b3c4d5e6f"
REFUSED_BUCKET_ID = "8d4e5f6a-7b8c-4d9e-9f0a-2b3c4d5e6f7a"
TASK_ID = "9e5f6a7b-8c9d-4e0f-8a1b-3c4d5e6f7a8b"
TASK = "文档备份"
CREATED = "2026-12-15T09:05:00.000"


class Helper:
    """A helper program of the tests, its output read line by line."""

    def __init__(self, *command):
        self.lines = []
        self.process = subprocess.Popen(list(command), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def wait_for(self, pattern, timeout=15.0):
        regex = re.compile(pattern)
        return ka.poll(f"{pattern!r} from {self.process.args[0]} (so far: {self.lines})",
                       lambda: next((m for m in map(regex.search, list(self.lines)) if m), None), timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)
        self.process.stdout.close()


class StandIn(Helper):
    """The stand-in notification service (and tray, with --tray)."""

    def __init__(self, *options):
        self.folder = tempfile.mkdtemp(prefix="kelvane-standin-")
        self.record = os.path.join(self.folder, "record.jsonl")
        super().__init__("/usr/bin/python3", os.environ["KELVANE_DESKTOP_STANDIN"], "--record", self.record,
                         *options)
        self.wait_for(r"^ready$")

    def stop(self):
        super().stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def calls(self, method, pid):
        """The recorded calls of one process: other tests share the bus."""
        try:
            with open(self.record, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [e for e in entries if e["method"] == method and e["pid"] == pid]

    def click(self, notification_id, action="default"):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/kelvane/test", "org.kelvane.test.DesktopStandIn",
                      "Click", GLib.Variant("(us)", (notification_id, action)), None, Gio.DBusCallFlags.NONE,
                      5000, None)


def record(**fields):
    return ka.record(**fields)


def profile(folder, account_id=ACCOUNT_ID, bucket_id=BUCKET_ID):
    """One account, its bucket on the local server, and one upload task."""
    return json.dumps({
        "theme_mode": "dark",
        "accounts": [record(id=ACCOUNT_ID, name="桌面测试", accessKeyId=KEY_ID, createdAt=CREATED),
                     record(id=REFUSED_ID, name="旧账户", accessKeyId=KEY_ID, createdAt=CREATED)],
        "bucket_configs": [
            record(id=BUCKET_ID, accountId=ACCOUNT_ID, name="备份桶", bucketName=BUCKET, endpoint=ENDPOINT,
                   region="cn-test", createdAt=CREATED),
            record(id=REFUSED_BUCKET_ID, accountId=REFUSED_ID, name="旧桶", bucketName=BUCKET,
                   endpoint=ENDPOINT, region="cn-test", createdAt=CREATED)],
        "sync_tasks": [record(id=TASK_ID, name=TASK, accountId=account_id, bucketConfigId=bucket_id,
                              localPath=folder, remotePath="docs/", syncDirection="upload", intervalMinutes=0,
                              isEnabled=True, lastSyncAt=None, status="idle", lastError=None,
                              createdAt=CREATED)],
    }, ensure_ascii=False)


def store_secret(account_id, secret):
    """The account's AccessKey Secret in the session's keyring, where the
    program keeps it (the attributes QtKeychain's Secret Service backend
    files its entries under)."""
    stored = subprocess.run(["secret-tool", "store", "--label", f"Kelvane aks_{account_id}",
                             "user", f"aks_{account_id}", "server", "Kelvane", "type", "plaintext"],
                            input=secret, text=True, capture_output=True, timeout=30)
    if stored.returncode != 0:
        raise ka.AtspiFailure(f"secret-tool could not store the secret: {stored.stderr}")


class DesktopTest(unittest.TestCase):
    def start(self, preferences='{"theme_mode": "dark"}', arguments=(), env=None, window=True):
        program = ka.Program(ka.PROGRAM, preferences=preferences, arguments=arguments, env=env)
        program.start(window=window)
        self.addCleanup(program.stop)
        return program

    def find(self, program, name, roles=None, timeout=15.0):
        return program.find(name, roles, timeout=timeout, showing=True)

    def press(self, program, name, roles=("push button",)):
        ka.do_action(self.find(program, name, roles), "Press")

    def unfold_settings(self, program):
        self.press(program, "应用设置")
        return program.find("开机时自动启动", "check box")

    def fold_settings(self, program):
        self.press(program, "应用设置")
        ka.poll("the settings to fold", lambda: not any(
            ka._name(n) == "开机时自动启动" and ka.showing(n) for n in ka.walk(program.app)), 10)

    def on_page(self, program, page):
        """Whether the page's heading is on screen."""
        return any(ka._name(n) == page and ka._role(n) == "heading" and ka.showing(n) for n in ka.walk(program.app))


class StartAtLogin(DesktopTest):
    def entry_path(self, program):
        return os.path.join(program.home, ".config", "autostart", ENTRY_NAME)

    def test_switch_keeps_the_entry_and_shows_its_real_state(self):
        program = self.start()
        path = self.entry_path(program)
        switch = self.unfold_settings(program)
        self.assertNotIn("checked", ka.states(switch))

        ka.do_action(switch, "Toggle")
        ka.poll("the autostart entry", lambda: os.path.exists(path), 10)
        ka.poll("the switch to show it on", lambda: "checked" in ka.states(switch), 5)
        # A launcher reads it as this program, started for the tray.
        info = Gio.DesktopAppInfo.new_from_filename(path)
        self.assertIsNotNone(info, "GLib cannot read the entry")
        self.assertEqual(GLib.shell_parse_argv(info.get_commandline())[1], [program.executable, "--autostart"])
        validated = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)

        ka.do_action(switch, "Toggle")
        ka.poll("the entry to go", lambda: not os.path.exists(path), 10)
        ka.poll("the switch to show it off", lambda: "checked" not in ka.states(switch), 5)

        # Removed by hand while the section is open: shown as it is once
        # the section unfolds again.
        ka.do_action(switch, "Toggle")
        ka.poll("the autostart entry", lambda: os.path.exists(path), 10)
        os.remove(path)
        self.fold_settings(program)
        switch = self.unfold_settings(program)
        ka.poll("the switch to show the entry gone", lambda: "checked" not in ka.states(switch), 5)

    def test_window_class_is_the_desktop_entrys(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.environ["KELVANE_DESKTOP_ENTRY"], encoding="utf-8")
        program = self.start()
        with ka.XDisplay() as x:
            X = x.X
            pid_atom = x.connection.intern_atom("_NET_WM_PID")
            classes = [w.get_wm_class() for w in x.root.query_tree().children
                       if (p := w.get_full_property(pid_atom, X.AnyPropertyType)) and p.value[0] == program.process.pid
                       and w.get_attributes().map_state == X.IsViewable]
        self.assertTrue(classes, "the program's window is on the display")
        self.assertEqual(classes[0][1], entry["Desktop Entry"]["StartupWMClass"])

    def test_started_at_login_it_waits_in_the_tray(self):
        tray = StandIn("--tray")
        self.addCleanup(tray.stop)
        program = self.start(arguments=["--autostart"], window=False)
        items = ka.poll("the tray icon to register",
                        lambda: tray.calls("RegisterStatusNotifierItem", program.process.pid), 20)
        # Loaded, with its tray icon, and still out of sight.
        time.sleep(1.0)
        self.assertFalse(any(ka._name(n) == "Kelvane" and ka._role(n) == "frame" and ka.showing(n)
                             for n in ka.walk(program.app)), "the window stays hidden")
        with ka.XDisplay() as x:
            pid_atom = x.connection.intern_atom("_NET_WM_PID")
            mapped = [w for w in x.root.query_tree().children
                      if (p := w.get_full_property(pid_atom, x.X.AnyPropertyType)) and p.value[0] == program.process.pid
                      and w.get_attributes().map_state == x.X.IsViewable]
        self.assertEqual(mapped, [], "no window of the program is on the display")
        # A click on the tray icon brings it up.
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync(items[0]["sender"], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
        program.find("Kelvane", roles="frame", showing=True, timeout=15)


class TrayThatGoesAway(DesktopTest):
    """The tray is asked at every close: when the panel goes away while the
    program runs, 最小化 stored minimises the window instead of hiding it
    with no way back."""

    def test_closing_minimises_once_the_tray_is_gone(self):
        tray = StandIn("--tray")
        self.addCleanup(tray.stop)
        program = self.start(preferences=json.dumps({"theme_mode": "dark", "close_action": "minimize",
                                                     "close_action_set": True}))
        pid = program.process.pid
        items = ka.poll("the tray icon to register", lambda: tray.calls("RegisterStatusNotifierItem", pid), 20)
        self.press(program, "账户管理", ("page tab", "push button"))
        self.find(program, "账户管理", "heading")
        with ka.XDisplay() as x:
            window = ka.poll("the program's window on the display", lambda: x.program_windows(pid), 15)[0]
            x.ask_to_close(window)
            ka.poll("the window hidden to the tray", lambda: not x.program_windows(pid), 10)
        # The tray icon brings it back, drawn anew on the page it was left
        # on, and a real click reaches it.
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync(items[0]["sender"], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
        program.find("Kelvane", roles="frame", showing=True, timeout=15)
        self.find(program, "账户管理", "heading")
        with ka.XDisplay() as x:
            x.click(self.find(program, "同步任务", ("page tab", "push button")))
        self.find(program, "新建任务", "push button")

        # The panel goes: the next close keeps the window on the display.
        tray.stop()
        owner = lambda: bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "NameHasOwner", GLib.Variant("(s)", ("org.kde.StatusNotifierWatcher",)),
                                      None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        ka.poll("the tray gone from the bus", lambda: not owner(), 10)
        with ka.XDisplay() as x:
            window = ka.poll("the window on the display", lambda: x.program_windows(pid), 15)[0]
            x.ask_to_close(window)
            ka.poll("the program to minimise the window", lambda: "minimised to the task bar" in program.output(),
                    10)
            self.assertTrue(x.program_windows(pid), "the window is not hidden with no tray to bring it back")


class RunsThroughTheProxy(DesktopTest):
    @classmethod
    def setUpClass(cls):
        cls.server = Helper(os.environ["KELVANE_OSS_SERVER"], "--tls", "--port", "0", "--access-key-id", KEY_ID,
                            f"--access-key-secret={SECRET}", "--bucket", BUCKET, "--region", "cn-test")
        try:
            port = cls.server.wait_for(r"^listening on https://127\.0\.0\.1:(\d+)$").group(1)
            cls.ca = cls.server.wait_for(r"^ca certificate: (.+)$").group(1)
            cls.proxy = Helper(os.environ["KELVANE_CONNECT_PROXY"], "--upstream-port", port)
            cls.proxy_url = cls.proxy.wait_for(r"^listening on (http://127\.0\.0\.1:\d+)$").group(1)
            cls.notifications = StandIn()
        except BaseException:
            cls.tearDownClass()
            raise
        store_secret(ACCOUNT_ID, SECRET)

    @classmethod
    def tearDownClass(cls):
        for name in ("notifications", "proxy", "server"):
            helper = getattr(cls, name, None)
            if helper:
                helper.stop()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kelvane-atspi-desktop-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        with open(os.path.join(self.folder, "readme.txt"), "w", encoding="utf-8") as f:
            f.write("kelvane through a proxy\n")
        self.env = {"https_proxy": self.proxy_url, "SSL_CERT_FILE": self.ca, "no_proxy": "",
                    "http_proxy": "", "all_proxy": ""}

    def connects(self):
        return [line for line in self.proxy.lines if line.startswith("request: ")]

    def logs(self, program):
        return [json.loads(t) for t in (program.preferences_json() or {}).get("sync_logs", [])]

    def run_task(self, program, count):
        """Presses the task's run button and waits for its count-th log."""
        self.press(program, "立即同步")
        return ka.poll(f"log {count} of the run", lambda: len(self.logs(program)) >= count and self.logs(program),
                       30)[0]

    def test_failed_run_notifies_once_and_its_click_opens_the_logs(self):
        # The account without its secret in the keyring signs with none,
        # and the server refuses it.
        program = self.start(profile(self.folder, REFUSED_ID, REFUSED_BUCKET_ID), env=self.env)
        log = self.run_task(program, 1)
        self.assertEqual(log["level"], "error", log)
        self.assertIn("HTTP 403 SignatureDoesNotMatch", log["message"])
        shown = ka.poll("the notification",
                        lambda: self.notifications.calls("Notify", program.process.pid), 10)
        time.sleep(1.5)
        shown = self.notifications.calls("Notify", program.process.pid)
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual(shown[0]["summary"], TASK)
        self.assertTrue(shown[0]["body"].startswith("同步失败: HTTP 403 SignatureDoesNotMatch"), shown[0])
        self.assertEqual(shown[0]["hints"].get("desktop-entry"), APP_ID)

        # The click brings the logs page up, wherever the user was.
        self.press(program, "账户管理", ("page tab", "push button"))
        self.find(program, "账户管理", "heading")
        self.notifications.click(shown[0]["id"])
        ka.poll("the logs page", lambda: self.on_page(program, "同步日志"), 10)

    def test_run_reaches_the_server_only_through_the_proxy(self):
        program = self.start(profile(self.folder), env=self.env)
        before = len(self.connects())
        log = self.run_task(program, 1)
        self.assertEqual(log["level"], "success", log)
        self.assertEqual(log["filesUploaded"], 1, log)
        connects = self.connects()[before:]
        self.assertTrue(connects, "the run went through the proxy")
        self.assertEqual(set(connects), {f"request: {CONNECT}"})
        time.sleep(1.0)
        self.assertEqual(self.notifications.calls("Notify", program.process.pid), [], "none for a success")

        # Turned off, the run goes straight to a name nobody resolves: it
        # fails without the proxy seeing it, and says so on the desktop.
        self.unfold_settings(program)
        switch = program.find("使用系统代理", "check box")
        self.assertIn("checked", ka.states(switch))
        ka.do_action(switch, "Toggle")
        ka.poll("the choice stored",
                lambda: (program.preferences_json() or {}).get("use_system_proxy") is False, 10)
        before = len(self.connects())
        log = self.run_task(program, 2)
        self.assertEqual(log["level"], "error", log)
        self.assertEqual(self.connects()[before:], [])
        shown = ka.poll("the notification", lambda: self.notifications.calls("Notify", program.process.pid), 10)
        self.assertEqual(len(shown), 1, shown)


if __name__ == "__main__":
    ka.run_tests()
