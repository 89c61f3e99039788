# Ctrl+C at a chosen moment of an encode, for the encode tests (sourced;
# they define `work` and `fail`).
#   interrupt_at PATTERN REAL-FIRST COMMAND...
# Runs COMMAND in the background as a terminal's Ctrl+C reaches it, with an
# ffmpeg that, when its arguments match the case PATTERN, runs the real
# ffmpeg first (REAL-FIRST yes) or not, then waits; interrupts it there.
# Sets `code` to the exit status; its stderr is in $work/err.txt.
interrupt_at() {
    pattern=$1 first=$2
    shift 2
    real=$(command -v ffmpeg)
    rm -rf "$work/slow" "$work/waiting"
    mkdir "$work/slow"
    run=
    [ "$first" = yes ] && run="\"$real\" \"\$@\";"
    cat > "$work/slow/ffmpeg" <<EOF
#!/bin/sh
case "\$*" in $pattern) $run touch "$work/waiting"; exec sleep 30 ;; esac
exec "$real" "\$@"
EOF
    chmod +x "$work/slow/ffmpeg"
    ln -s "$(command -v ffprobe)" "$work/slow/ffprobe"
    PATH="$work/slow:$PATH" env --default-signal=INT "$@" > /dev/null 2> "$work/err.txt" &
    pid=$!
    # Long enough for a loaded machine to come to the step.
    for _ in $(seq 3600); do
        [ -e "$work/waiting" ] && break
        sleep 0.05
    done
    [ -e "$work/waiting" ] || fail "Ctrl+C: ffmpeg never came to '$pattern': $(cat "$work/err.txt")"
    kill -s INT "$pid"
    wait "$pid"
    code=$?
}
