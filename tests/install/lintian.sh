#!/bin/sh
# The Debian package of this build as lintian sees it: no error, no warning.
#   lintian.sh BUILD-DIR
set -eu
build=$1
. "$(dirname "$0")/../need.sh"
need lintian lintian dpkg-shlibdeps dpkg-dev cpack cmake file file
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/*.deb)
# Informational tags are shown, errors and warnings fail.
status=0
lintian --display-info --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$status" -eq 0 ] && echo "lintian: no error or warning in $(basename "$deb")"
exit "$status"
