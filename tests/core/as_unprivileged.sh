#!/bin/sh
# Runs a test program as it would run for an ordinary user: as root, where
# file permissions do not bind, it is run as nobody:nogroup instead.
#   as_unprivileged.sh PROGRAM [ARGS...]
set -eu
program=$1
shift
. "$(dirname "$0")/../need.sh"
need setpriv util-linux
if [ "$(id -u)" -ne 0 ]; then
    exec "$program" "$@"
fi
# A copy in a folder nobody may enter: the build tree may sit in /root.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/test"
chmod 755 "$dir" "$dir/test"
status=0
(cd "$dir" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$dir" TMPDIR=/tmp ./test "$@") ||
    status=$?
exit "$status"
