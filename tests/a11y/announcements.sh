#!/bin/sh
# A screen reader hears a new figure: runs the window under Xvfb with the
# accessibility bus, types new minutes with real keys, and listens on the
# bus for the events a screen reader (Orca) listens for.
#   announcements.sh VENNARO
set -u
. "$(dirname "$0")/../need.sh"
need Xvfb xvfb xdotool xdotool dbus-run-session dbus python3 python3
# What is not a program on PATH: the bus and the accessibility bindings.
[ -x /usr/libexec/at-spi-bus-launcher ] ||
    { echo "FAIL: /usr/libexec/at-spi-bus-launcher is missing: install the Debian package at-spi2-core"; exit 1; }
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null ||
    { echo "FAIL: the Atspi bindings are missing: install the Debian packages python3-gi and gir1.2-atspi-2.0"; exit 1; }
exec dbus-run-session -- /usr/bin/python3 -W ignore "$(dirname "$0")/announcements.py" "$(realpath "$1")"
