"""Stand-ins for the desktop services Kelvane talks to over the session bus,
for tests in a private D-Bus session.

  /usr/bin/python3 desktop_standin.py --record FILE [--markup] [--tray]

It owns org.freedesktop.Notifications and records every Notify call as one
JSON line in FILE, with the process id of the caller: several tests may share
the bus. With --tray it also owns org.kde.StatusNotifierWatcher, so
that Qt finds a system tray, and records each item that registers. Once it
owns its names it prints "ready". A test "clicks" a notification by calling
Click(id, action) on org.kelvane.test.DesktopStandIn at /org/kelvane/test:
the stand-in then emits ActionInvoked and NotificationClosed as a
notification server does.
"""

import argparse
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

CONTROL_XML = """
<node>
  <interface name="org.kelvane.test.DesktopStandIn">
    <method name="Click"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def plain(value):
    """A hint's value as JSON can hold it."""
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    return value


class StandIn:
    def __init__(self, record, markup, tray):
        self.record_path = record
        self.markup = markup
        self.tray = tray
        self.next_id = 1
        self.items = []
        self.pending = {"org.freedesktop.Notifications"} | ({"org.kde.StatusNotifierWatcher"} if tray else set())
        self.connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def pid_of(self, sender):
        """The process behind a bus name, so that tests sharing the bus can
        tell their own calls from others'."""
        reply = self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", GLib.Variant("(s)", (sender,)),
                                          GLib.VariantType.new("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def record(self, entry):
        with open(self.record_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry, ensure_ascii=False) + "\n")

    # -- org.freedesktop.Notifications --------------------------------------

    def on_notifications(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            caps = ["body", "actions"] + (["body-markup"] if self.markup else [])
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, timeout = params.unpack()
            notification_id = replaces_id or self.next_id
            if not replaces_id:
                self.next_id += 1
            self.record({"method": "Notify", "id": notification_id, "app_name": app_name,
                         "replaces_id": replaces_id, "app_icon": app_icon, "summary": summary,
                         "body": body, "actions": actions,
                         "hints": {key: plain(value) for key, value in hints.items()},
                         "expire_timeout": timeout, "sender": sender, "pid": self.pid_of(sender)})
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "kelvane", "1", "1.2")))

    def on_control(self, connection, sender, path, interface, method, params, invocation):
        notification_id, action = params.unpack()
        self.connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "ActionInvoked", GLib.Variant("(us)", (notification_id, action)))
        self.connection.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "NotificationClosed", GLib.Variant("(uu)", (notification_id, 2)))
        invocation.return_value(None)

    # -- org.kde.StatusNotifierWatcher --------------------------------------

    def on_watcher(self, connection, sender, path, interface, method, params, invocation):
        (service,) = params.unpack()
        if method == "RegisterStatusNotifierItem":
            item = sender if service.startswith("/") else service
            self.items.append(item)
            self.record({"method": "RegisterStatusNotifierItem", "service": service, "sender": sender,
                         "pid": self.pid_of(sender)})
            self.connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                        "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        invocation.return_value(None)

    def watcher_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    # -- start -------------------------------------------------------------

    def register(self, xml, path, on_call, get_property=None):
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        self.connection.register_object(path, info, on_call, get_property, None)

    def start(self):
        self.register(NOTIFICATIONS_XML, "/org/freedesktop/Notifications", self.on_notifications)
        self.register(CONTROL_XML, "/org/kelvane/test", self.on_control)
        if self.tray:
            self.register(WATCHER_XML, "/StatusNotifierWatcher", self.on_watcher, self.watcher_property)
        for name in sorted(self.pending):
            Gio.bus_own_name_on_connection(self.connection, name, Gio.BusNameOwnerFlags.NONE,
                                           self.on_acquired, self.on_lost)

    def on_acquired(self, connection, name):
        self.pending.discard(name)
        if not self.pending:
            print("ready", flush=True)

    def on_lost(self, connection, name):
        print(f"cannot own {name}", file=sys.stderr, flush=True)
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--record", required=True)
    parser.add_argument("--markup", action="store_true", help="read bodies as markup")
    parser.add_argument("--tray", action="store_true", help="also be the tray's StatusNotifierWatcher")
    args = parser.parse_args()
    StandIn(args.record, args.markup, args.tray).start()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
