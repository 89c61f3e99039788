#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop sees.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for f in bin/vennaro bin/vennaro-calc share/man/man1/vennaro.1 share/man/man1/vennaro-calc.1 \
         share/doc/vennaro/README.md share/doc/vennaro/LICENSE; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
desktop=$(ls "$prefix"/share/applications/*.desktop)
id=$(basename "$desktop" .desktop)
[ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon named $id"
[ -f "$prefix/share/metainfo/$id.metainfo.xml" ] || fail "no metainfo named $id"

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
"$prefix/bin/vennaro-calc" --version | grep -q '^vennaro-calc ' || fail "the installed vennaro-calc does not run"

[ "$failures" -eq 0 ] && echo "installed files are valid"
[ "$failures" -eq 0 ]
