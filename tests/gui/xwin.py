#!/usr/bin/python3
"""What the GUI tests ask of the X server beyond xdotool's commands (DISPLAY names the server).

  xwin.py close WINDOW_ID   asks the window manager to close the window, as its close button
                            does (a _NET_CLOSE_WINDOW message to the root window)
  xwin.py inside WINDOW_ID  prints where the window's inside is on the screen, as JSON {x, y,
                            width, height}: inside whatever frame the window manager drew
  xwin.py wait-wm SECONDS   waits until a window manager has taken the display (a live
                            _NET_SUPPORTING_WM_CHECK window on the root window) and prints its name
  xwin.py take-keyboard MS  an outside program's window: maps one, prints "focused" once the
                            window manager has given it the keyboard, keeps it MS milliseconds
                            more and destroys it, then prints as JSON {keys} the key presses it got;
                            with MS "stdin", keeps it until a line or the end comes on stdin
  xwin.py autorepeat on|off whether a key held down repeats, for the whole display
"""
import ctypes
import json
import select
import sys
import time

KEY_PRESS = 2
FOCUS_IN = 9
CLIENT_MESSAGE = 33
KEY_PRESS_MASK = 1 << 0
FOCUS_CHANGE_MASK = 1 << 21
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SOURCE_APPLICATION = 1  # a pager's or a task bar's request: what stands for the user's hand


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
    x11.XGetGeometry.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint),
        ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
        ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
    x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
    return x11


def window_property(x11, display, window, name):
    """The property's bytes and item format, or None (a window gone meanwhile included)."""
    kind = ctypes.c_ulong()
    fmt = ctypes.c_int()
    count = ctypes.c_ulong()
    left = ctypes.c_ulong()
    data = ctypes.c_void_p()
    atom = x11.XInternAtom(display, name, 0)
    if x11.XGetWindowProperty(display, window, atom, 0, 1024, 0, 0, ctypes.byref(kind),
                              ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(left),
                              ctypes.byref(data)) != 0 or not data.value:
        return None
    try:
        if fmt.value == 32:  # items are longs in Xlib's memory, whatever their wire size
            return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value])
        return ctypes.string_at(data, count.value * fmt.value // 8)
    finally:
        x11.XFree(data)


def wm_name(x11, display):
    """The name of the window manager that holds the display; None while there is none."""
    check = window_property(x11, display, x11.XDefaultRootWindow(display),
                            b"_NET_SUPPORTING_WM_CHECK")
    if not check:
        return None
    # The check window names itself while its manager lives; a stale one is left by a dead one.
    if window_property(x11, display, check[0], b"_NET_SUPPORTING_WM_CHECK") != check[:1]:
        return None
    name = window_property(x11, display, check[0], b"_NET_WM_NAME")
    return name.decode("utf-8", "replace") if name else "unnamed"


def inside(x11, display, window):
    root = ctypes.c_ulong()
    at = [ctypes.c_int() for _ in range(2)]
    size = [ctypes.c_uint() for _ in range(4)]
    if not x11.XGetGeometry(display, window, ctypes.byref(root), *map(ctypes.byref, at),
                            *map(ctypes.byref, size)):
        sys.exit("xwin: no such window")
    # The window's own corner, wherever its parents (a window manager's frame) put it.
    x = ctypes.c_int()
    y = ctypes.c_int()
    child = ctypes.c_ulong()
    x11.XTranslateCoordinates(display, window, root.value, 0, 0, ctypes.byref(x),
                              ctypes.byref(y), ctypes.byref(child))
    return {"x": x.value, "y": y.value, "width": size[0].value, "height": size[1].value}


def close(x11, display, window):
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    event.xclient.format = 32
    event.xclient.data[0] = 0  # CurrentTime
    event.xclient.data[1] = SOURCE_APPLICATION
    mask = SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK
    if not x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, mask,
                          ctypes.byref(event)):
        sys.exit("xwin: the event could not be sent")
    x11.XSync(display, 0)


def event_kinds(x11, display, deadline, last=None, until=None):
    """Yields the type of each event that comes before the monotonic deadline (None: no deadline),
    up to one of type `last`, or until the file `until` can be read."""
    event = XEvent()
    while True:
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            yield event.xclient.type
            if event.xclient.type == last:
                return
        left = None if deadline is None else deadline - time.monotonic()
        if left is not None and left <= 0:
            return
        watched = [x11.XConnectionNumber(display)] + ([until] if until else [])
        ready, _, _ = select.select(watched, [], [], left)
        if until and until in ready:
            until.readline()
            return


def take_keyboard(x11, display, keep_ms):
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 240, 120, 0,
                                     0, 0xFFFFFF)
    x11.XSelectInput(display, window, KEY_PRESS_MASK | FOCUS_CHANGE_MASK)
    x11.XStoreName(display, window, b"outside")
    x11.XMapWindow(display, window)
    x11.XFlush(display)
    if FOCUS_IN not in event_kinds(x11, display, time.monotonic() + 10, FOCUS_IN):
        sys.exit("xwin: the window manager gave the outside window no keyboard")
    print("focused", flush=True)
    # A key held down meanwhile goes on repeating here.
    if keep_ms is None:
        kinds = event_kinds(x11, display, None, until=sys.stdin)
    else:
        kinds = event_kinds(x11, display, time.monotonic() + keep_ms / 1000)
    keys = sum(kind == KEY_PRESS for kind in kinds)
    x11.XDestroyWindow(display, window)
    x11.XSync(display, 0)
    print(json.dumps({"keys": keys}), flush=True)


def main():
    x11 = xlib()
    # A window that goes away between two requests is an answer, not a reason to end.
    ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
    x11.XSetErrorHandler(ctypes.cast(ignore, ctypes.c_void_p))
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xwin: cannot open the display")
    try:
        if sys.argv[1] == "close":
            close(x11, display, int(sys.argv[2], 0))
        elif sys.argv[1] == "inside":
            print(json.dumps(inside(x11, display, int(sys.argv[2], 0))))
        elif sys.argv[1] == "wait-wm":
            end = time.monotonic() + float(sys.argv[2])
            while (name := wm_name(x11, display)) is None:
                if time.monotonic() > end:
                    sys.exit("xwin: no window manager took the display")
                time.sleep(0.05)
            print(name)
        elif sys.argv[1] == "take-keyboard":
            take_keyboard(x11, display, None if sys.argv[2] == "stdin" else int(sys.argv[2]))
        elif sys.argv[1] == "autorepeat" and sys.argv[2] in ("on", "off"):
            (x11.XAutoRepeatOn if sys.argv[2] == "on" else x11.XAutoRepeatOff)(display)
            x11.XSync(display, 0)
        else:
            sys.exit(__doc__)
    finally:
        x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
