#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop sees.
set -eu
build=$1
. "$(dirname "$0")/../need.sh"
need desktop-file-validate desktop-file-utils appstreamcli appstream awk mawk
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for f in bin/vennaro bin/vennaro-calc share/man/man1/vennaro.1.gz share/man/man1/vennaro-calc.1.gz \
         share/doc/vennaro/README.md share/doc/vennaro/copyright share/doc/vennaro/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
desktop=$(ls "$prefix"/share/applications/*.desktop)
id=$(basename "$desktop" .desktop)
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon named $id"
[ -f "$prefix/share/metainfo/$id.metainfo.xml" ] || fail "no metainfo named $id"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
"$prefix/bin/vennaro-calc" --version | grep -q '^vennaro-calc ' || fail "the installed vennaro-calc does not run"

# Installed under a prefix of its own, the program counts as installed: the
# settings go to the user's configuration folder, never beside it. Ended by
# the desktop (SIGTERM), it saves them as a close does.
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT

# What is checked here is the user's configuration folder: no folder named
# in the environment takes its place.
unset VENNARO_SETTINGS_DIR
# --help and --version without any display; --help names the settings file.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/config" \
       "$prefix/bin/vennaro" --help) || fail "vennaro --help failed"
case "$help" in *"Encode page"*"$home/config/vennaro/vennaro.ini"*"vennaro-calc"*) ;; *) fail "vennaro --help: $help" ;; esac
# ... unless VENNARO_SETTINGS_DIR names another.
help=$(env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" VENNARO_SETTINGS_DIR="$home/own" \
       "$prefix/bin/vennaro" --help) || fail "vennaro --help failed"
case "$help" in *"$home/own/vennaro.ini"*) ;; *) fail "vennaro --help with VENNARO_SETTINGS_DIR: $help" ;; esac
[ "$(env -u DISPLAY "$prefix/bin/vennaro" --version)" = "vennaro 2.0" ] || fail "vennaro --version"

# Without a display the window points to vennaro-calc by a command that
# runs: by name where PATH finds it, else by its path (from another folder too).
for path in "/usr/bin:/bin" "$prefix/bin:/usr/bin:/bin"; do
    said=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$path" "$prefix/bin/vennaro" 2>&1 || true)
    command=$(printf '%s\n' "$said" | sed -n 's/^The same figures are available without a window: //p')
    [ -n "$command" ] && (cd "$home" && PATH="$path" sh -c "$command" >/dev/null 2>&1) ||
        fail "without a display (PATH=$path), vennaro points to '$command', which does not run: $said"
done
case "$said" in *": vennaro-calc --help"*) ;; *) fail "on PATH, vennaro-calc is not named by name: $said" ;; esac

HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen "$prefix/bin/vennaro" >"$home/log" 2>&1 &
pid=$!
caught=""
for _ in $(seq 100); do  # until it handles SIGTERM itself (bit 15 of SigCgt)
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$mask" ] && [ $((0x$mask & 0x4000)) -ne 0 ]; then caught=1; break; fi
    sleep 0.1
done
[ -n "$caught" ] || fail "the installed vennaro did not start (see $home/log)"
kill -TERM "$pid"
wait "$pid" || fail "the installed vennaro did not end cleanly on SIGTERM"
[ -f "$home/config/vennaro/vennaro.ini" ] || fail "no settings in \$XDG_CONFIG_HOME after SIGTERM"
[ -e "$prefix/bin/vennaro.ini" ] && fail "settings were written beside the installed program"

[ "$failures" -eq 0 ] && echo "installed files are valid"
[ "$failures" -eq 0 ]
