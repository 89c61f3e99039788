# Sourced by the test scripts: a program a test runs must be there. One
# missing is one line naming it and its Debian package (tools/install-deps,
# which make test runs first, installs them all), never a chain of later
# failures.
#   need PROGRAM PACKAGE [PROGRAM PACKAGE]...
need() {
    while [ $# -ge 2 ]; do
        if ! command -v "$1" >/dev/null 2>&1; then
            echo "FAIL: $1 is missing: install the Debian package $2 (tools/install-deps installs every test's tools)"
            exit 1
        fi
        shift 2
    done
}
