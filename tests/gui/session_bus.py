#!/usr/bin/python3
"""Stand-ins on the GUI tests' private session bus, recording what the application sends.

- org.freedesktop.Notifications: Notify, CloseNotification, GetCapabilities and
  GetServerInformation, like a desktop's notification service;
- a listener for the launcher-entry count signal (com.canonical.Unity.LauncherEntry, Update);
- org.freedesktop.FileManager1: ShowItems, like a file manager showing downloaded files.

Every call and signal becomes one JSON line in the file named by the first argument. Lines read
on stdin act as the user: {"invoke": ID, "action": "default"} clicks a notification,
{"dismiss": ID} closes it (it stays in the history, where a click still invokes it).
{"capabilities": [...]} hands the name over, as when another server takes it: it is released,
then owned again by a service answering GetCapabilities with that list (an error for null).
Prints "ready" once the name is owned.

Usage: session_bus.py RECORD_FILE   (DBUS_SESSION_BUS_ADDRESS names the bus)
"""
import json
import sys
import time

import dbus
import dbus.exceptions
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
LAUNCHER_ENTRY = "com.canonical.Unity.LauncherEntry"

record_file = open(sys.argv[1], "a", buffering=1, encoding="utf-8")


def plain(value):
    """D-Bus values as JSON; long byte arrays (icons) only by their length."""
    if isinstance(value, dbus.Array) and value.signature == "y":
        return {"bytes": len(value)} if len(value) > 64 else [int(b) for b in value]
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16,
                          dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    return value


def record(kind, **fields):
    fields = {k: plain(v) for k, v in fields.items()}
    record_file.write(json.dumps({"kind": kind, "time": time.time(), **fields}) + "\n")


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, NOTIFICATIONS_PATH)
        self.next_id = 0
        self.capabilities = ["actions", "body"]

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u",
                         sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout, sender=None):
        if replaces_id:
            nid = int(replaces_id)
        else:
            self.next_id += 1
            nid = self.next_id
        record("notify", id=nid, sender=sender, app_name=app_name, replaces_id=replaces_id,
               app_icon=app_icon, summary=summary, body=body, actions=actions, hints=hints,
               expire_timeout=expire_timeout)
        return dbus.UInt32(nid)

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        record("close", id=nid)
        self.NotificationClosed(nid, 3)  # closed by a call

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        record("capabilities", capabilities=self.capabilities)
        if self.capabilities is None:
            raise dbus.exceptions.DBusException("no capabilities", name="org.freedesktop.DBus.Error.Failed")
        return self.capabilities

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        record("server-information")
        return ("orvane-test-notifications", "Orvane tests", "1.0", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, nid, action):
        pass


# File manager.
FILE_MANAGER = "org.freedesktop.FileManager1"
FILE_MANAGER_PATH = "/org/freedesktop/FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, FILE_MANAGER_PATH)

    @dbus.service.method(FILE_MANAGER, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        record("show-items", uris=uris, startup_id=startup_id)


def on_launcher_update(app_uri, properties, path=None, sender=None):
    record("launcher", app_uri=app_uri, properties=properties, path=path, sender=sender)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus)
    # Kept referenced: the name is released when this object goes.
    names = {"notifications": dbus.service.BusName(NOTIFICATIONS, bus, do_not_queue=True)}
    file_manager = FileManager(bus)
    file_manager_name = dbus.service.BusName(FILE_MANAGER, bus, do_not_queue=True)
    bus.add_signal_receiver(on_launcher_update, signal_name="Update",
                            dbus_interface=LAUNCHER_ENTRY, path_keyword="path",
                            sender_keyword="sender")
    loop = GLib.MainLoop()

    def on_stdin(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            command = json.loads(line)
            if "invoke" in command:
                nid = int(command["invoke"])
                record("user-invoke", id=nid, action=command.get("action", "default"))
                service.ActionInvoked(dbus.UInt32(nid), command.get("action", "default"))
            elif "dismiss" in command:
                nid = int(command["dismiss"])
                record("user-dismiss", id=nid)
                service.NotificationClosed(dbus.UInt32(nid), 2)
            elif "capabilities" in command:
                names["notifications"] = None
                record("name-released")
                service.capabilities = command["capabilities"]
                names["notifications"] = dbus.service.BusName(NOTIFICATIONS, bus, do_not_queue=True)
                record("name-owned", capabilities=service.capabilities)
        except (ValueError, KeyError, TypeError) as error:
            record("bad-command", line=line.strip(), error=str(error))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)
    print("ready", flush=True)
    loop.run()
    del names, file_manager, file_manager_name


if __name__ == "__main__":
    main()
