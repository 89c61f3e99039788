# Sourced first by every encode test script, with the script's own
# arguments: the program under test, a temporary folder of the script's
# own that it works in and that goes with it (TMPDIR inside it, so that
# what is left behind shows), settings of its own (the user's [Targets]
# never reach these runs), and one way to count and report failures.
#   . "$(dirname "$0")/prologue.sh"
# Then: need PROGRAM PACKAGE ...; fail TEXT; field KEY JSON-FILE; finish SUMMARY.
set -u
calc=$(realpath "$1")
tests=$(cd "$(dirname "$0")/.." && pwd)
. "$tests/need.sh"

work=$(mktemp -d)
# Folders a test took the rights from still go.
cleanup() {
    chmod -R u+rwx "$work" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir tmp
export TMPDIR="$work/tmp"
export VENNARO_SETTINGS_DIR="$work/settings"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# A JSON file's top-level value: text as it is, anything else as JSON.
field() { python3 -c 'import json,sys; v=json.load(open(sys.argv[1])).get(sys.argv[2]); print(json.dumps(v) if not isinstance(v, str) else v)' "$2" "$1"; }
# The last line: nothing may be left in TMPDIR; the summary when all passed.
finish() {
    [ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"
    [ "$failures" -eq 0 ] && echo "$1"
    [ "$failures" -eq 0 ]
}
