#!/bin/sh
# The tests beside a user's saved settings: after `make run` the built
# program keeps the user's inputs, output folder and targets beside itself,
# and `make test` runs that same program. Here the tests that start the
# programs run on copies of the build with such settings beside them, in
# the user's configuration folder and in a folder VENNARO_SETTINGS_DIR
# names; every one must pass, leave every byte of the user's as it was and
# remove its temporary folders.
# (The encode scripts, minutes each, name their own settings folder the
# same way.)
#   settings_isolation.sh BUILD-DIR
set -u
build=$(realpath "$1")
tests=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
user=$work/user
mkdir -p "$user/bin" "$user/videos" "$user/home/.config/vennaro" "$user/profile"
cp "$build/src/vennaro" "$build/src/vennaro-calc" "$user/bin/"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Other inputs than the tests expect (100 minutes, 2 CDs, WMA audio), an
# output folder of the user's, a target of their own and a line that
# cannot be read.
for ini in "$user/bin/vennaro.ini" "$user/home/.config/vennaro/vennaro.ini" "$user/profile/vennaro.ini"; do
    cat > "$ini" <<EOF
[Movie Length]
Minutes=100
Seconds=30

[Presets Index]
Presets=4

[Audio Options]
Bitrate Index=2
Codec Index=1

[Encode]
Target=mine
OutputFolder=$user/videos
SourceFolder=$user/videos

[Targets]
mine=3MiB
dvd5=1MiB
EOF
done
echo "a user's film" > "$user/videos/clip.mkv"
# Every name, size, mode, time and content under the user's folders.
snapshot() {
    (cd "$user" && find . -printf '%p %s %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}
before=$(snapshot)

export HOME="$user/home" XDG_CONFIG_HOME="$user/home/.config" VENNARO_SETTINGS_DIR="$user/profile"
# Their temporary folders, to see that each is removed, and a session's
# runtime folder, as a desktop has.
mkdir "$work/tmp"
mkdir -m 700 "$work/runtime"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
# NAME COMMAND...: passes, or is skipped (77) where its tools cannot run.
run() {
    name=$1
    shift
    "$@" > "$work/$name.log" 2>&1
    code=$?
    case $code in
        0) echo "$name: passed" ;;
        77) echo "$name: skipped here" ;;
        *) fail "$name exited $code beside the user's settings:"; sed 's/^/    /' "$work/$name.log" ;;
    esac
}
run cli_end_to_end env LC_ALL=C.UTF-8 "$tests/cli/end_to_end.sh" "$user/bin/vennaro-calc"
run a11y_announcements "$tests/a11y/announcements.sh" "$user/bin/vennaro"
run install_validate "$tests/install/check_install.sh" "$build"
run cli_tests "$build/tests/cli_tests"
for window in window settings; do
    run "gui_$window" env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$build/tests/tst_$window"
done

after=$(snapshot)
[ "$before" = "$after" ] ||
    fail "the user's folders changed:$(printf '%s\n' "$before" > "$work/before";
                                       printf '%s\n' "$after" | diff "$work/before" - | sed 's/^/    /')"

left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "left in the temporary folder: $left"

[ "$failures" -eq 0 ] && echo "every test kept to its own settings"
[ "$failures" -eq 0 ]
