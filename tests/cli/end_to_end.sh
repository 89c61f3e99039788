#!/bin/sh
# The installed calculator as a script would use it: output, exit codes, no Qt.
set -u
calc=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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

if command -v ldd >/dev/null 2>&1; then
    ldd "$calc" | grep -qi qt && fail "vennaro-calc links Qt"
fi

[ "$failures" -eq 0 ] && echo "all end-to-end checks passed"
[ "$failures" -eq 0 ]
