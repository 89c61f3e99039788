#!/bin/sh
# The installed calculator as a script would use it: output, exit codes, no Qt.
set -u
calc=$1
. "$(dirname "$0")/../need.sh"
need setpriv util-linux iconv libc-bin localedef libc-bin mkfifo coreutils
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A settings folder of its own: the user's [Targets] never reach these runs.
export VENNARO_SETTINGS_DIR="$work/settings"

expect() {  # expect STATUS FIRST-LINE ARGS...
    want_status=$1 want_first=$2
    shift 2
    out=$("$calc" "$@" 2>/dev/null)
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$* exited $status, expected $want_status"
    first=$(printf '%s\n' "$out" | head -n 1)
    [ "$first" = "$want_first" ] || fail "$* printed '$first', expected '$want_first'"
}

expect 0 "882 kbps" bitrate --audio-index 5
expect 0 "743555 KB" diskspace --kb
expect 2 "" bitrate --minutes 0
expect 2 "" bitrate --bogus
expect 3 "0 kbps" bitrate --minutes 400 --audio-index 0

[ "$("$calc" bitrate | wc -l)" -eq 10 ] || fail "bitrate does not print ten lines"
[ "$("$calc" diskspace | wc -l)" -eq 11 ] || fail "diskspace does not print eleven lines"
err=$("$calc" bitrate --seconds 60 2>&1 >/dev/null)
[ "$err" = "Value must be between 0 and 59!" ] || fail "seconds message was '$err'"

# refuses STATUS STDERR-PART ARGS...: the status, and one line on stderr holding the part.
refuses() {
    want_status=$1 want_err=$2
    shift 2
    err=$("$calc" "$@" 2>&1 >/dev/null)
    status=$?
    [ "$status" -eq "$want_status" ] || fail "$* exited $status, expected $want_status"
    case "$err" in *"$want_err"*) ;; *) fail "$* said '$err', expected '$want_err'" ;; esac
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "$* said more than one line"
}

# A failed write of the output is a failure, with a message.
err=$("$calc" bitrate 2>&1 >/dev/full)
[ $? -eq 1 ] || fail "writing to /dev/full did not fail"
case "$err" in *"output could not be written"*) ;; *) fail "/dev/full: '$err'" ;; esac
err=$("$calc" bitrate 2>&1 >&-)
[ $? -eq 1 ] || fail "a closed stdout did not fail"

# An audio "file" that is not one says what it is (and a FIFO does not hang).
mkfifo "$work/fifo.mp3"
refuses 2 "not a regular file: $work/fifo.mp3" bitrate --audio-file "$work/fifo.mp3"
refuses 2 "not a regular file: /dev/zero" bitrate --audio-file /dev/zero
refuses 2 "not a regular file: $work" bitrate --audio-file "$work"
refuses 2 "no such file: $work/none.mp3" bitrate --audio-file "$work/none.mp3"
printf 'x' > "$work/secret.mp3"
chmod 000 "$work/secret.mp3"
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ]; then
    # Permissions do not bind root: ask as an ordinary user.
    cp "$calc" "$work/calc"
    err=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/calc" bitrate --audio-file "$work/secret.mp3" 2>&1 >/dev/null)
else
    err=$("$calc" bitrate --audio-file "$work/secret.mp3" 2>&1 >/dev/null)
fi
case "$err" in *"permission denied: $work/secret.mp3") ;; *) fail "unreadable audio file: '$err'" ;; esac

# JSON stays valid UTF-8 whatever the file's name.
odd=$(printf '%s/M\374sik\377.mp3' "$work")
printf 'x' > "$odd"
"$calc" bitrate --audio-file "$odd" --json | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || fail "--json is not UTF-8"

# Numbers the way the locale writes them (a German locale built for this test).
if localedef -i de_DE -f UTF-8 "$work/de_DE.UTF-8" >/dev/null 2>&1; then
    a=$(LOCPATH=$work LC_ALL=de_DE.UTF-8 "$calc" fit --container mkv --margin 1,5 | head -n 3)
    b=$(LOCPATH=$work LC_ALL=de_DE.UTF-8 "$calc" fit --container mkv --margin 1.5 | head -n 3)
    [ -n "$a" ] && [ "$a" = "$b" ] || fail "--margin 1,5 under de_DE: '$a' vs '$b'"
    LOCPATH=$work LC_ALL=de_DE.UTF-8 "$calc" bitrate --exact | head -n 1 | grep -q '^881,74 kbps$' ||
        fail "the German decimal separator is not used"
else
    fail "localedef cannot build de_DE.UTF-8 (the locales package is missing)"
fi

if command -v ldd >/dev/null 2>&1; then
    ldd "$calc" | grep -qi qt && fail "vennaro-calc links Qt"
fi

[ "$failures" -eq 0 ] && echo "all end-to-end checks passed"
[ "$failures" -eq 0 ]
