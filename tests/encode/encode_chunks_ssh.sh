#!/bin/sh
# One film's chunks spread by GNU parallel as the README tells: measured
# and made by another user logged in over ssh (a private sshd on
# 127.0.0.1), and joined into a film that fits and holds every picture.
# And the NUL-ended commands of a film whose name holds a line end,
# through parallel -0 on this machine. The ssh half needs root, for the
# user and the sshd; without them only the other half runs (then 77).
#   encode_chunks_ssh.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg parallel parallel python3 python3 timeout coreutils

mkdir bin
# The commands call vennaro-calc by name. A copy of root's: the other user
# may not reach the build folder, and cannot change this one.
cp "$calc" bin/vennaro-calc
chmod 755 bin bin/vennaro-calc
PATH="$work/bin:$PATH"
# GNU parallel keeps files in $HOME/.parallel: the test's own.
mkdir parallel
par() { HOME="$work/parallel" timeout 600 parallel --will-cite "$@"; }
frames() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "file:$1"; }
# The joined film fits, holds every picture of the film, and says its
# chunks were all made by the commands before.
joined() { # LABEL FILM OUTPUT TARGET-BYTES CHUNKS TEXT
    [ -f "$3" ] || { fail "$1: no film was joined: $(cat "$6")"; return; }
    grep -q '^Fits: ' "$6" || fail "$1: the join does not say it fits: $(cat "$6")"
    [ "$(stat -c %s "$3")" -le "$4" ] || fail "$1: $(stat -c %s "$3") bytes, over the target of $4"
    [ "$(frames "$3")" = "$(frames "$2")" ] || fail "$1: $(frames "$3") pictures, the film has $(frames "$2")"
    grep -q "^Chunks: $5, .*; $5 made by an earlier run" "$6" ||
        fail "$1: the join does not count the $5 chunks made before: $(grep '^Chunks' "$6")"
}

# ---- over ssh, as another user ------------------------------------------------------
user="" sshd_pid="" made_run=""
# All the ssh half made goes: when it ends, and whatever ends the test.
# Every step of it is bounded by a timeout, so this runs well within the
# test's own.
ssh_cleanup() {
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2> /dev/null
        wait "$sshd_pid" 2> /dev/null
        sshd_pid=""
    fi
    if [ -n "$user" ]; then
        # Left only when a step was cut off: ours, ended by their ids.
        for pid in $(pgrep -u "$user" 2> /dev/null); do kill "$pid" 2> /dev/null; done
        sleep 1
        for pid in $(pgrep -u "$user" 2> /dev/null); do kill -9 "$pid" 2> /dev/null; done
        userdel -r "$user" 2> /dev/null
        ! getent group "$user" > /dev/null || groupdel "$user"
        ! id "$user" > /dev/null 2>&1 || echo "FAIL: the user $user could not be removed"
        user=""
    fi
    [ -z "$made_run" ] || rmdir /run/sshd
    made_run=""
}
trap 'ssh_cleanup; cleanup' EXIT
trap 'exit 1' HUP INT TERM

sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [ "$(id -u)" -ne 0 ]; then
    skipped="not root, no user to log in as"
elif [ ! -x "$sshd" ]; then
    skipped="sshd is missing (the Debian package openssh-server)"
else
    skipped=""
    need ssh openssh-client ssh-keygen openssh-client useradd passwd userdel passwd setpriv util-linux pgrep procps
fi

ssh_half() {
    mkdir films out
    film="$work/films/scenes.mkv"
    output="$work/out/o.mkv"
    # 100 s in four scenes of 25 s: three chunks, more than the two logins at a time.
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=25" \
        -f lavfi -i "mandelbrot=size=320x240:rate=25" -f lavfi -i "smptebars=size=320x240:rate=25:duration=25" \
        -f lavfi -i "cellauto=size=320x240:rate=25:rule=110" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=100" \
        -filter_complex "[1:v]trim=duration=25,setpts=PTS-STARTPTS[m];[3:v]trim=duration=25,setpts=PTS-STARTPTS[c];[0:v][m][2:v][c]concat=n=4:v=1:a=0[v]" \
        -map "[v]" -map 4:a -c:v ffv1 -c:a pcm_s16le "$film"

    user=vennaro-ssh-$$
    if id "$user" > /dev/null 2>&1; then
        user=""
        fail "a user vennaro-ssh-$$ is there already"
        return
    fi
    home="$work/home"
    # A system user: no subordinate ids, no log entries; "*" lets a key in where "!" would lock it.
    useradd --system --user-group --create-home --home-dir "$home" --shell /bin/sh --no-log-init -p '*' "$user" ||
        { fail "useradd failed"; return; }
    # The other user may pass through the test's folder, list nothing in it,
    # read the film and its copy of vennaro-calc, and write only its own output folder.
    chmod 711 "$work"
    chmod 755 films && chmod 644 "$film"
    chown "$user:" out
    chmod 700 out "$home"

    # The keys: the sshd's own, pinned below; one for the user, accepted from here only.
    mkdir ssh && chmod 700 ssh
    ssh-keygen -q -t ed25519 -N '' -C vennaro-test-host -f ssh/host
    ssh-keygen -q -t ed25519 -N '' -C vennaro-test-user -f ssh/key
    mkdir -m 700 "$home/.ssh" "$home/tmp" "$home/settings"
    echo "restrict,from=\"127.0.0.1\" $(cat ssh/key.pub)" > "$home/.ssh/authorized_keys"
    chmod 600 "$home/.ssh/authorized_keys"
    chown -R "$user:" "$home"
    # Debian makes sshd's privilege separation folder only for its service.
    if [ ! -d /run/sshd ]; then
        mkdir -m 755 /run/sshd && made_run=1
    fi
    # The port may be taken between choosing and listening: another is tried.
    start_sshd || start_sshd || start_sshd || { fail "sshd did not start: $(tail -n 5 ssh/sshd.log)"; return; }
    echo "[127.0.0.1]:$port $(cut -d ' ' -f 1,2 ssh/host.pub)" > ssh/known_hosts
    login="ssh -F /dev/null -p $port -i $work/ssh/key -o IdentitiesOnly=yes -o IdentityAgent=none -o BatchMode=yes"
    login="$login -o StrictHostKeyChecking=yes -o UserKnownHostsFile=$work/ssh/known_hosts -o GlobalKnownHostsFile=/dev/null"
    login="$login -o ConnectTimeout=30 $user@127.0.0.1"
    there=$(timeout 60 $login 'id -un; command -v vennaro-calc' 2> err.txt)
    [ "$there" = "$(printf '%s\n%s' "$user" "$work/bin/vennaro-calc")" ] ||
        { fail "the login does not work: $there $(cat err.txt) $(tail -n 5 ssh/sshd.log)"; return; }

    list_there > measure.txt 2> err.txt || fail "listing, to measure: exit $?: $(cat err.txt)"
    chunks=$(wc -l < measure.txt)
    [ "$chunks" -ge 3 ] || fail "$chunks chunks to measure, not three or more: $(cat measure.txt)"
    # A user whose chunks' folder it is not is refused, and leaves nothing there.
    timeout 300 sh -c "$(head -n 1 measure.txt)" > /dev/null 2> err.txt
    code=$?
    [ "$code" -eq 2 ] && grep -q "is not a folder of this user's only" err.txt ||
        fail "root's command in the other user's chunks: exit $code: $(cat err.txt)"
    remote measure.txt
    list_there > make.txt 2> err.txt || fail "listing, to make: exit $?: $(cat err.txt)"
    [ "$(grep -c -- '--chunk-bytes [1-9]' make.txt)" -eq "$chunks" ] || fail "not $chunks commands to make: $(cat make.txt)"
    remote make.txt
    # Made there, by that user: every chunk's file, and nothing of root's beside them.
    store=$(find out -maxdepth 1 -name '.o.mkv.vennaro-chunks-*')
    [ "$(find "$store" -name 'c-*.mkv' -type f -user "$user" | wc -l)" -eq "$chunks" ] ||
        fail "not $chunks chunks of $user's in the store: $(ls -ln "$store")"
    [ -z "$(find out ! -user "$user")" ] || fail "not $user's: $(find out ! -user "$user")"
    logins=$(grep -c "Accepted publickey for $user from 127.0.0.1" ssh/sshd.log)
    [ "$logins" -gt "$((2 * chunks))" ] || fail "$logins logins for $((2 * chunks)) commands and the first"
    as_user timeout 300 vennaro-calc encode "$film" "$output" --target 4MB > join.txt 2> err.txt ||
        fail "the join: exit $?: $(cat err.txt)"
    joined "over ssh" "$film" "$output" 4000000 "$chunks" join.txt
    [ "$(ls -A out)" = "o.mkv" ] || fail "beside the film after the join: $(ls -A out)"
    [ -z "$(ls -A "$home/tmp")" ] || fail "left in the other user's TMPDIR: $(ls -A "$home/tmp")"
    grep '^Chunks' join.txt
}
# The logins give vennaro-calc on the PATH, and the test's folders for
# temporary files and settings, as a machine set up for the chunks would.
start_sshd() {
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > ssh/sshd_config <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/ssh/host
PidFile $work/ssh/sshd.pid
AllowUsers $user
PermitRootLogin no
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
HostbasedAuthentication no
UsePAM no
StrictModes yes
AuthorizedKeysFile .ssh/authorized_keys
DisableForwarding yes
PermitTTY no
PermitUserRC no
PermitUserEnvironment no
PrintMotd no
LogLevel VERBOSE
SetEnv PATH=$work/bin:/usr/local/bin:/usr/bin:/bin TMPDIR=$home/tmp VENNARO_SETTINGS_DIR=$home/settings
EOF
    "$sshd" -t -f "$work/ssh/sshd_config" || return 1
    "$sshd" -D -e -f "$work/ssh/sshd_config" 2>> ssh/sshd.log &
    sshd_pid=$!
    for _ in $(seq 50); do
        grep -q "Server listening on 127.0.0.1 port $port" ssh/sshd.log && return 0
        kill -0 "$sshd_pid" 2> /dev/null || break
        sleep 0.2
    done
    kill "$sshd_pid" 2> /dev/null
    wait "$sshd_pid" 2> /dev/null
    sshd_pid=""
    return 1
}
# This machine lists and joins as that user (the chunks' folder is one
# user's only); the chunks are measured and made through the logins alone.
as_user() {
    setpriv --reuid="$user" --regid="$user" --init-groups env HOME="$home" TMPDIR="$home/tmp" \
        VENNARO_SETTINGS_DIR="$home/settings" PATH="$work/bin:/usr/local/bin:/usr/bin:/bin" "$@"
}
list_there() { as_user timeout 300 vennaro-calc encode "$film" "$output" --target 4MB --chunk-commands; }
remote() { # COMMANDS
    par -j 2 --sshlogin "2/$login" < "$1" > "$1.out" 2> err.txt || fail "parallel over ssh, $1: exit $?: $(cat err.txt)"
    [ "$(grep -c '^Chunk [0-9]*: done$' "$1.out")" -eq "$(wc -l < "$1")" ] ||
        fail "not every chunk of $1 said done: $(cat "$1.out")"
}

if [ -z "$skipped" ]; then
    ssh_half
    ssh_cleanup
fi

# ---- a name with a line end, NUL-ended through parallel -0 ---------------------
# 64 s, one scene change at 32 s: two chunks (a film is cut past 60 s).
mkdir local local/out
newline=$(printf 'two\nlines')
film="$work/local/$newline.mkv"
output="$work/local/out/$newline.mkv"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120:rate=25:duration=32" \
    -f lavfi -i "mandelbrot=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=64" \
    -filter_complex "[1:v]trim=duration=32,setpts=PTS-STARTPTS[m];[0:v][m]concat=n=2:v=1:a=0[v]" \
    -map "[v]" -map 2:a -c:v ffv1 -c:a pcm_s16le "$film"
list() { timeout 300 vennaro-calc encode "$film" "$output" --target 1500kB --chunk-commands "$@"; }

# One command a line cannot hold that name: refused, never split.
list > lines.txt 2> err.txt
code=$?
[ "$code" -eq 2 ] && grep -q "write the commands with --null" err.txt ||
    fail "a line end in the film's name is not refused without --null: exit $code: $(cat err.txt)"
[ -s lines.txt ] && fail "a refused listing printed: $(cat lines.txt)"
list --null > measure0 2> err.txt || fail "--null, to measure: exit $?: $(cat err.txt)"
[ "$(tr -cd '\0' < measure0 | wc -c)" -eq 2 ] || fail "not two NUL-ended commands to measure: $(tr '\0' '|' < measure0)"
par -0 -j 2 < measure0 > /dev/null 2> err.txt || fail "parallel -0, measuring: exit $?: $(cat err.txt)"
list --null > make0 2> err.txt || fail "--null, to make: exit $?: $(cat err.txt)"
[ "$(tr -cd '\0' < make0 | wc -c)" -eq 2 ] && [ "$(tr '\0' '\n' < make0 | grep -c -- '--chunk-bytes [1-9]')" -eq 2 ] ||
    fail "not two NUL-ended commands to make: $(tr '\0' '|' < make0)"
par -0 -j 2 < make0 > /dev/null 2> err.txt || fail "parallel -0, making: exit $?: $(cat err.txt)"
list --null > none0 2> err.txt || fail "--null, all made: exit $?: $(cat err.txt)"
[ -s none0 ] && fail "commands when every chunk is made: $(tr '\0' '|' < none0)"
grep -q "every chunk is made" err.txt || fail "not told that every chunk is made: $(cat err.txt)"
timeout 300 vennaro-calc encode "$film" "$output" --target 1500kB > join0.txt 2> err.txt ||
    fail "the join: exit $?: $(cat err.txt)"
joined "a line end" "$film" "$output" 1500000 2 join0.txt
[ "$(find local/out -mindepth 1 -printf . | wc -c)" -eq 1 ] || fail "beside the film after the join: $(ls -A local/out)"

if [ -n "$skipped" ]; then
    echo "note: $skipped: the ssh half is skipped"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "left in TMPDIR: $(ls -A "$TMPDIR")"
    [ "$failures" -eq 0 ] && exit 77
    exit 1
fi
finish "a film's chunks made over ssh by another user, and NUL-ended for a name with a line end, join into films that fit"
