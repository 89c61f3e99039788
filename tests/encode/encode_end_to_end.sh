#!/bin/sh
# vennaro-calc encode with the real ffmpeg: every file that exits 0 is at or
# under its target, the bad inputs get their messages and codes, and an
# interrupt leaves nothing behind.
#   encode_end_to_end.sh VENNARO-CALC
#
# The sources are made here: moving noise (the encoder must spend every bit
# it is given) at 30000/1001 fps with MP3 audio, still bars at 25 fps with
# PCM audio, and noise without audio.
. "$(dirname "$0")/prologue.sh"
# script gives the progress case a terminal; pgrep finds the encoder; unshare
# and mount make a terminal where the machine has none mounted (a chroot).
need ffmpeg ffmpeg ffprobe ffmpeg awk mawk md5sum coreutils script bsdutils pgrep procps \
    unshare util-linux mount mount python3 python3

# A copy of the program keeps its settings beside itself: the user's targets
# (and no folder named in the environment takes their place).
unset VENNARO_SETTINGS_DIR
cp "$calc" ./vennaro-calc
calc="$work/vennaro-calc"
printf '[Targets]\r\nclip=1.6MiB\r\n' > vennaro.ini

ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=30000/1001:duration=12,noise=alls=25:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12" -c:v ffv1 -c:a libmp3lame -b:a 128k noise.mkv
ffmpeg -v error -y -f lavfi -i "smptebars=size=320x240:rate=25:duration=12" \
    -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=12" -c:v ffv1 -c:a pcm_s16le bars.mkv
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=12,noise=alls=25:allf=t" -c:v ffv1 mute.mkv
source_sum=$(md5sum < noise.mkv)
echo "not a film" > notes.txt
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=3" -c:a libmp3lame tone.mp3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field() { sed -n "s/.*\"$1\":\([^,}]*\).*/\1/p" "$2"; }
packets() { ffprobe -v error -select_streams "$2" -show_entries packet=size -of csv=p=0 "file:$1" | awk '{ s += $1 } END { print s + 0 }'; }
# Nothing but the named files in the folder, nothing in the temporary folder.
only() {
    extra=$(ls -A | grep -v -x -e vennaro-calc -e vennaro.ini -e tmp -e noise.mkv -e bars.mkv -e mute.mkv \
        -e notes.txt -e tone.mp3 -e out.json -e err.txt -e typescript $(for f in "$@"; do printf -- '-e %s ' "$f"; done))
    [ -z "$extra" ] || fail "left behind: $extra"
    [ -z "$(ls -A tmp)" ] || fail "left in the temporary folder: $(ls -A tmp)"
}

# ---- files that fit --------------------------------------------------------
printf '%-34s %12s %12s %8s %6s %6s\n' case target bytes share passes fixes
fits() {  # NAME TARGET-BYTES OUTPUT ARGS...
    name=$1 want=$2 out=$3
    shift 3
    "$calc" encode "$@" --json > out.json 2> err.txt
    code=$?
    bytes=$(field bytes out.json)
    printf '%-34s %12s %12s %7s%% %6s %6s\n' "$name" "$want" "$bytes" \
        "$(awk -v a="${bytes:-0}" -v b="$want" 'BEGIN { printf "%.2f", a * 100 / b }')" \
        "$(field passes out.json)" "$(field corrections out.json)"
    [ "$code" -eq 0 ] || { fail "$name: exit $code: $(cat err.txt)"; return; }
    [ "$(field target_bytes out.json)" = "$want" ] || fail "$name: target $(field target_bytes out.json), not $want"
    size=$(stat -c %s -- "$out")
    [ "$size" = "$bytes" ] || fail "$name: the file has $size bytes, the report says $bytes"
    [ "$size" -le "$want" ] || fail "$name: $size bytes is over the target $want"
    [ "$(field fits out.json)" = true ] || fail "$name: not reported as fitting"
    [ ! -s err.txt ] || fail "$name: stderr is not a terminal, yet: $(cat err.txt)"
}

fits "mkv x264, MiB" 2097152 a.mkv noise.mkv a.mkv --target 2MiB
fits "mp4 x264, decimal MB" 2100000 b.mp4 noise.mkv b.mp4 --target 2.1MB
fits "mkv, kB" 1900000 c.mkv noise.mkv c.mkv --target 1900kB
fits "mp4, bytes, 30000/1001 fps" 2200000 d.mp4 noise.mkv d.mp4 --target 2200000
fits "mkv, a name from the settings" 1677721 e.mkv noise.mkv e.mkv --target clip
fits "avi divx4 MP3" 2097152 f.avi noise.mkv f.avi --target 2MiB
fits "avi divx3" 2097152 g.avi noise.mkv g.avi --target 2MiB --video-codec divx3
fits "mkv x265, no audio, --height 120" 1048576 h.mkv noise.mkv h.mkv --target 1MiB --video-codec x265 \
    --audio none --height 120
# x265's first try at this size misses; the correction is the path under test.
[ "$(field corrections out.json)" -ge 1 ] || fail "the x265 encode was expected to need a correction"
[ "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 h.mkv)" = "160,120" ] ||
    fail "--height 120 did not make a 160x120 picture"
[ -z "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 h.mkv)" ] ||
    fail "--audio none left audio in"
fits "mkv, copied MP3" 1572864 i.mkv noise.mkv i.mkv --target 1.5MiB --audio copy
[ "$(packets i.mkv a:0)" = "$(packets noise.mkv a:0)" ] || fail "--audio copy changed the audio's bytes"
[ "$(field audio_bytes out.json)" = "$(packets i.mkv a:0)" ] || fail "audio_bytes is not the audio's real bytes"
fits "mp4, still bars, PCM re-encoded" 1048576 j.mp4 bars.mkv j.mp4 --target 1MiB
fits "mkv, no audio in the source" 1048576 k.mkv mute.mkv k.mkv --target 1MiB
echo "replaced" > l.mkv
fits "--force replaces" 1048576 l.mkv mute.mkv l.mkv --target 1MiB --force
only a.mkv b.mp4 c.mkv d.mp4 e.mkv f.avi g.avi h.mkv i.mkv j.mp4 k.mkv l.mkv
rm -f ./?.mkv ./?.mp4 ./?.avi

# ---- files that cannot fit -------------------------------------------------
# MPEG-4 ASP cannot go below its coarsest quantizer: ffmpeg refuses 26 kbps of noise.
"$calc" encode noise.mkv small.avi --target 60kB --audio none --json > out.json 2> err.txt
code=$?
[ "$code" -eq 3 ] || fail "an unreachable target: exit $code, not 3: $(cat err.txt)"
[ "$(field fits out.json)" = false ] || fail "an unreachable target reported as fitting"
grep -q "cannot go as low as" err.txt || fail "an unreachable target: $(cat err.txt)"
only
"$calc" encode noise.mkv small.mkv --target 100kB > /dev/null 2> err.txt
code=$?
[ "$code" -eq 3 ] || fail "audio over the target: exit $code, not 3"
grep -q "Audio and container overhead are larger than the target size." err.txt || fail "audio over: $(cat err.txt)"
only

# ---- refusals --------------------------------------------------------------
refused() {  # CODE MESSAGE-PART ARGS...
    want=$1 part=$2
    shift 2
    "$calc" "$@" > out.json 2> err.txt
    code=$?
    [ "$code" -eq "$want" ] || fail "$*: exit $code, not $want: $(cat err.txt)"
    grep -q -F -- "$part" err.txt || fail "$*: '$part' not in: $(cat err.txt)"
    [ ! -s out.json ] || fail "$*: printed on stdout"
    only
}
refused 2 "'notes.txt' cannot be read as a film" encode notes.txt x.mkv --target 1MiB
refused 2 "'tone.mp3' cannot be encoded: it has no video stream" encode tone.mp3 x.mkv --target 1MiB
refused 2 "is the source file" encode noise.mkv noise.mkv --target 1MiB --force
refused 2 "'bars.mkv' exists; add --force to replace it" encode noise.mkv bars.mkv --target 1MiB
refused 2 "cannot write in" encode noise.mkv missing/x.mkv --target 1MiB
# PCM has no place in MP4: refused before any pass, naming what MP4 takes.
refused 2 "MP4 cannot hold pcm_s16le audio as it is; it takes aac, mp3" encode bars.mkv x.mp4 --target 2MiB --audio copy
refused 2 "--container mkv does not match the name 'x.avi'" encode noise.mkv x.avi --target 2MiB --container mkv
PATH=/nonexistent "$calc" encode noise.mkv x.mkv --target 1MiB 2> err.txt
code=$?
[ "$code" -eq 2 ] || fail "without ffmpeg: exit $code, not 2"
[ "$(cat err.txt)" = "vennaro-calc: ffmpeg was not found; install the ffmpeg package" ] ||
    fail "without ffmpeg: $(cat err.txt)"

# ---- progress, interrupts --------------------------------------------------
# A terminal from script(1). Where no pseudo-terminals are mounted (a bare
# chroot), root mounts a private set in a mount namespace of its own.
on_terminal() {  # COMMAND: its output in ./typescript
    if script -qec true /dev/null > /dev/null 2>&1; then
        script -qfec "$1" typescript > /dev/null 2>&1
    elif [ "$(id -u)" -eq 0 ]; then
        # Private first, so nothing mounted here reaches the machine's own /dev.
        unshare --mount --propagation unchanged sh -c '
            { mount --make-rprivate / || mount --make-rprivate /dev; } 2>/dev/null &&
            mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts &&
            mount --bind /dev/pts/ptmx /dev/ptmx &&
            exec script -qfec "$1" typescript' sh "$1" > /dev/null 2>&1
    else
        echo "FAIL: this machine has no pseudo-terminals (/dev/pts is not mounted)"
        return 1
    fi
}
on_terminal "$calc encode mute.mkv p.mkv --target 1MiB" || fail "the encode on a terminal failed"
grep -q "Pass 1 of 2: [0-9]* %" typescript || fail "no progress line on a terminal"
grep -q "Pass 2 of 2: 100 %" typescript || fail "the second pass's progress did not reach 100 %"
rm -f p.mkv typescript
for signal in INT TERM; do
    # A background job of a script ignores SIGINT; a terminal's Ctrl+C does not.
    env --default-signal=INT "$calc" encode noise.mkv stop.mkv --target 2MiB > out.json 2> err.txt &
    pid=$!
    # Stopped in the middle of a pass, with ffmpeg running.
    for _ in $(seq 100); do
        pgrep -P "$pid" ffmpeg > /dev/null && break
        sleep 0.05
    done
    sleep 0.5
    kill -s "$signal" "$pid"
    wait "$pid"
    code=$?
    [ "$code" -eq 130 ] || fail "SIG$signal: exit $code, not 130: $(cat err.txt)"
    [ -z "$(pgrep -f 'stop\.mkv')" ] || fail "SIG$signal: ffmpeg still runs"
    only
done

# ---- black bars and fields ------------------------------------------------------
# A letterboxed, interlaced clip: cropped to its picture and made progressive
# by default, in every pass; left whole with --crop none --deinterlace off.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x408:rate=50:duration=8,scale=320x136,pad=320:240:0:52:black,interlace=scan=tff" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=8" -c:v libx264 -g 25 -crf 16 -pix_fmt yuv420p \
    -c:a pcm_s16le bars.mkv
size_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1"; }
combed() { # FILE: the share of frames idet finds interlaced, in %
    ffmpeg -hide_banner -nostdin -nostats -i "$1" -vf idet -f null - 2>&1 |
        sed -n 's/.*Multi frame detection: //p' | tr -s ' ' | awk '{ j = $2 + $4 + $6; print j ? int(($2 + $4) * 100 / j) : 100 }'
}
fits "mkv, bars and fields" 700000 bars-out.mkv bars.mkv bars-out.mkv --target 700000
# The fields blur the bars' edges by a line or two; the crop grows outwards.
case "$(size_of bars-out.mkv)" in 320,13[6-9] | 320,14[0-4]) ;; *) fail "the bars were not cropped: $(size_of bars-out.mkv)" ;; esac
picture=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("picture"))' out.json)
case "$picture" in "320×1"[34]?" of 320×240, black bars cropped, deinterlaced") ;;
    *) fail "the picture line is '$picture'" ;; esac
[ "$(combed bars-out.mkv)" -le 10 ] || fail "the output is still interlaced: $(combed bars-out.mkv) % combed"
fits "mkv, bars and fields kept" 700000 whole.mkv bars.mkv whole.mkv --target 700000 --crop none --deinterlace off
[ "$(size_of whole.mkv)" = "320,240" ] || fail "--crop none cropped: $(size_of whole.mkv)"
[ "$(combed whole.mkv)" -ge 50 ] || fail "--deinterlace off made frames of the fields"

[ "$(md5sum < noise.mkv)" = "$source_sum" ] || fail "a source was changed"

finish "every encode that exits 0 fits its target"
