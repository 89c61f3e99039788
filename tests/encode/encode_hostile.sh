#!/bin/sh
# vennaro-calc encode against what users and attackers bring: a link
# swapped in while ffmpeg writes, a kill -9, a phone's turned picture, audio
# that starts late, a header that lies about the length, a crashing
# encoder, and every exit as one JSON object.
#   encode_hostile.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg awk mawk pgrep procps python3 python3

mkdir out
probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "file:$1"; }
# Where the first sound is heard, in seconds from the picture's start: the
# audio is put on the film's time line (silence where it has none) and the
# end of the silence at the start is where the sound is.
first_sound() {
    ffmpeg -v info -i "file:$1" -map 0:a:0 -af aresample=async=1:first_pts=0,silencedetect=n=-50dB:d=0.3 \
        -f null - 2>&1 |
        awk '/silence_start: 0$|silence_start: -?0\.0/ { start = 1 } start && /silence_end/ { print $5; exit }
             END { if (!start) print 0 }'
}
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !(a - b <= d && b - a <= d) }'; }

# Sources, made here.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=10,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" -c:v ffv1 -c:a pcm_s16le film.mkv
# A phone held upright: 640x360 stored, shown turned by 90 degrees.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=30:duration=6" -c:v libx264 -crf 18 plain.mp4
ffmpeg -v error -y -i plain.mp4 -c copy -metadata:s:v:0 rotate=90 phone.mp4
# Audio that starts 2 s after the picture: MP3, and PCM.
for a in "libmp3lame mp3" "pcm_s16le pcm"; do
    set -- $a
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=8,noise=alls=20:allf=t" \
        -itsoffset 2 -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" \
        -map 0:v -map 1:a -c:v ffv1 -c:a "$1" "late-$2.mkv"
done
# An AVI whose header says 1 s but holds 10 s.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=10,noise=alls=20:allf=t" \
    -c:v mpeg4 -q:v 3 long.avi
python3 - <<'EOF'
import struct
d = bytearray(open("long.avi", "rb").read())
for tag, at in ((b"avih", 16), (b"strh", 32)):  # total frames, stream length
    struct.pack_into("<I", d, d.find(tag) + 8 + at, 25)
open("lies.avi", "wb").write(d)
EOF
[ "$(ffprobe -v error -show_entries format=duration -of csv=p=0 lies.avi | cut -c1-3)" = "1.0" ] ||
    fail "the lying AVI does not claim 1 s"

# ---- a link swapped in while ffmpeg writes --------------------------------
# Whatever the folder shows of the encode, an attacker who may write there
# replaces with links to the victim; the victim keeps its bytes.
mkdir victim trap
echo "precious" > victim/keep.txt
for n in 1 2 3 4 5 6 7 8 9; do ln -s "$work/victim/keep.txt" "trap/try-$n"; done
"$calc" encode film.mkv out/swap.mkv --target 600KiB --json > swap.json 2> swap.err &
pid=$!
while kill -0 "$pid" 2> /dev/null; do
    for entry in out/.[!.]*; do
        case "$entry" in *.taken) continue ;; esac
        if [ -d "$entry" ] && [ ! -L "$entry" ]; then
            mv "$entry" "$entry.taken" 2> /dev/null && ln -s "$work/trap" "$entry"
        elif [ -f "$entry" ] && [ ! -L "$entry" ]; then
            mv "$entry" "$entry.taken" 2> /dev/null && ln -s "$work/victim/keep.txt" "$entry"
        fi
    done
    sleep 0.05
done
wait "$pid"
ls -d out/.*.taken > /dev/null 2>&1 || fail "nothing of the encode was swapped (the test lost its point)"
[ "$(cat victim/keep.txt)" = "precious" ] || fail "the victim file was overwritten through a swapped link"
[ "$(ls -A victim)" = "keep.txt" ] || fail "a file appeared beside the victim: $(ls -A victim)"
[ -z "$(find trap ! -type l ! -path trap)" ] || fail "a file was written through the trap's links"
if [ "$(field fits swap.json)" = true ]; then
    [ "$(stat -c %s out/swap.mkv)" -le 614400 ] || fail "the swapped encode's file is over its target"
fi
rm -rf out/* out/.vennaro-*

# A link to nothing takes a file only with --force.
ln -s "$work/out/nowhere.mkv" out/dangling.mkv
"$calc" encode film.mkv out/dangling.mkv --target 600KiB > /dev/null 2> err.txt
[ $? -eq 2 ] || fail "a dangling link was not refused"
grep -q "which does not exist; add --force" err.txt || fail "dangling link: $(cat err.txt)"
[ ! -e out/nowhere.mkv ] || fail "a file was made at a dangling link's target"
rm -f out/dangling.mkv

# ---- kill -9 ---------------------------------------------------------------
"$calc" encode film.mkv out/killed.mkv --target 600KiB > /dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do pgrep -P "$pid" ffmpeg > /dev/null && break; sleep 0.05; done
sleep 0.3
encoder=$(pgrep -P "$pid" ffmpeg)
[ -n "$encoder" ] || fail "no ffmpeg ran under the encode (the test lost its point)"
kill -9 "$pid"
wait "$pid" 2> /dev/null
gone=""
for _ in $(seq 50); do
    kill -0 $encoder 2> /dev/null || { gone=1; break; }
    sleep 0.1
done
[ -n "$gone" ] || fail "ffmpeg still runs 5 s after its parent was killed"
[ -n "$(ls -A out)" ] || fail "the killed run left nothing to clear (the test lost its point)"
"$calc" encode film.mkv out/after.mkv --target 600KiB > /dev/null 2> err.txt || fail "the next run: $(cat err.txt)"
[ "$(ls -A out)" = "after.mkv" ] || fail "the next run did not clear what the killed one left: $(ls -A out)"
[ -z "$(ls -A tmp)" ] || fail "the killed run's pass logs stay in TMPDIR: $(ls -A tmp)"
rm -f out/after.mkv

# ---- a turned picture ------------------------------------------------------
"$calc" encode phone.mp4 out/phone.mkv --target 400KiB --height 360 > /dev/null 2> err.txt ||
    fail "the turned picture: $(cat err.txt)"
[ "$(probe out/phone.mkv v:0 stream=width,height,sample_aspect_ratio)" = "202,360,1:1" ] ||
    fail "a phone's upright picture at 360 lines: $(probe out/phone.mkv v:0 stream=width,height,sample_aspect_ratio)"
rm -f out/phone.mkv

# ---- audio that starts late stays in step ---------------------------------
late() {  # SOURCE OUTPUT ARGS...
    src=$1 dst=$2
    shift 2
    "$calc" encode "$src" "out/$dst" --target 1MiB "$@" > /dev/null 2> err.txt || { fail "$dst: $(cat err.txt)"; return; }
    heard=$(first_sound "out/$dst")
    near "$heard" 2 0.15 || fail "$dst from $src: the sound starts at $heard s, not 2 s"
    rm -f "out/$dst"
}
late late-mp3.mkv reencoded.avi
late late-mp3.mkv copied.avi --audio copy
late late-pcm.mkv copied-pcm.avi --audio copy --target 2MiB
late late-mp3.mkv copied.mkv --audio copy
late late-mp3.mkv reencoded.mp4

# ---- a header that lies about the length ----------------------------------
"$calc" encode lies.avi out/lies.mkv --target 1MiB --audio none --json > lies.json 2> err.txt ||
    fail "the lying header: $(cat err.txt)"
near "$(field seconds lies.json)" 10 0.1 || fail "the lying header's length was taken as $(field seconds lies.json) s"
# Counted at the quality the header's length gave, the first pass is far
# from the real bitrate and is made again there: never a correction.
[ "$(field corrections lies.json)" = 0 ] || fail "the lying header needed $(field corrections lies.json) corrections"
bytes=$(stat -c %s out/lies.mkv)
[ "$bytes" -le 1048576 ] && [ "$bytes" -ge 1027604 ] || fail "the lying header's file has $bytes bytes"
rm -f out/lies.mkv

# ---- every exit is one JSON object ----------------------------------------
mkdir fake
printf '#!/bin/sh\necho "malloc(): corrupted top size" >&2\nkill -ABRT $$\n' > fake/ffmpeg
chmod +x fake/ffmpeg
ln -s "$(command -v ffprobe)" fake/ffprobe
json_exit() {  # CODE ERROR-PART ARGS...
    want=$1 part=$2
    shift 2
    "$calc" "$@" --json > out.json 2> err.txt
    code=$?
    [ "$code" -eq "$want" ] || fail "$*: exit $code, not $want: $(cat err.txt)"
    python3 -c 'import json,sys; json.load(open("out.json"))' 2> /dev/null || fail "$*: not one JSON object: $(cat out.json)"
    [ "$(field exit out.json)" = "$want" ] || fail "$*: \"exit\" is $(field exit out.json)"
    [ "$(field fits out.json)" = false ] || fail "$*: \"fits\" is not false"
    case "$(field error out.json)" in *"$part"*) ;; *) fail "$*: error '$(field error out.json)' lacks '$part'" ;; esac
}
json_exit 2 "unknown option --bogus" encode film.mkv out/x.mkv --target 1MiB --bogus
json_exit 2 "--target must be" encode film.mkv out/x.mkv --target ""
json_exit 3 "Audio and container overhead" encode film.mkv out/x.mkv --target 100kB
PATH="$work/fake:$PATH" json_exit 4 "ffmpeg failed: it crashed (Aborted)" encode film.mkv out/x.mkv --target 1MiB
grep -q "malloc(): corrupted top size" err.txt || fail "the crash's own last line is not shown: $(cat err.txt)"
# A huge target is no claim that the audio is too large.
"$calc" encode film.mkv out/huge.mkv --target 9223372036854775807 --json > out.json 2> err.txt ||
    fail "a huge target: $(cat err.txt)"
[ "$(field best_quality out.json)" = true ] || fail "a huge target was not one pass at the best quality"
rm -f out/huge.mkv
[ -z "$(ls -A out)" ] || fail "left in the output folder: $(ls -A out)"

finish "every hostile case was met"
