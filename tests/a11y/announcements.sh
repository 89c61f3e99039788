#!/bin/sh
# A screen reader hears a new figure: runs the window under Xvfb with the
# accessibility bus, types new minutes with real keys, and listens on the
# bus for the events a screen reader (Orca) listens for.
#   announcements.sh VENNARO
set -u
for p in xvfb xdotool at-spi2-core python3-gi gir1.2-atspi-2.0 dbus; do
    if ! dpkg -s "$p" >/dev/null 2>&1; then
        echo "$p is not installed; skipping"
        exit 77
    fi
done
exec dbus-run-session -- /usr/bin/python3 -W ignore "$(dirname "$0")/announcements.py" "$(realpath "$1")"
