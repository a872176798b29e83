#!/usr/bin/env python3
"""Counts what is drawn into an X11 window over some seconds: the number of
updates (damage reports, each taken as one frame) and the pixels they cover.

    window-damage.py <window id, e.g. 0x200004> <seconds>

Prints one line of JSON: {"frames": N, "pixels": N, "seconds": S}.
"""
import ctypes
import json
import select
import sys
import time

X_RAW_RECTANGLES = 0


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("drawable", ctypes.c_ulong),
        ("damage", ctypes.c_ulong),
        ("level", ctypes.c_int),
        ("more", ctypes.c_int),
        ("timestamp", ctypes.c_ulong),
        ("area", XRectangle),
        ("geometry", XRectangle),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


def main():
    window = int(sys.argv[1], 16)
    seconds = float(sys.argv[2])
    x11 = ctypes.CDLL("libX11.so.6")
    damage = ctypes.CDLL("libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    event_base, error_base = ctypes.c_int(), ctypes.c_int()
    if not damage.XDamageQueryExtension(display, ctypes.byref(event_base), ctypes.byref(error_base)):
        sys.exit("the X server has no DAMAGE extension")
    damage.XDamageCreate(display, window, X_RAW_RECTANGLES)
    x11.XFlush(display)
    # One update of the window arrives as a burst of rectangles with the same
    # server time stamp.
    frames, pixels, last_stamp = 0, 0, None
    event = XEvent()
    deadline = time.monotonic() + seconds
    fd = x11.XConnectionNumber(display)
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        if not x11.XPending(display):
            select.select([fd], [], [], left)
            continue
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type != event_base.value:
            continue
        notify = event.damage
        pixels += notify.area.width * notify.area.height
        if notify.timestamp != last_stamp:
            frames += 1
            last_stamp = notify.timestamp
    print(json.dumps({"frames": frames, "pixels": pixels, "seconds": seconds}))


main()
