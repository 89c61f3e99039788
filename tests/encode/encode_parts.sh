#!/bin/sh
# One film over several media: every part fits its medium, plays alone from
# 0, and the parts together hold every frame once - checked picture by
# picture against the source, whose top band carries a different grey on
# every frame. Ctrl+C during the cut leaves nothing behind.
#   encode_parts.sh VENNARO-CALC
set -u
calc=$(realpath "$1")
. "$(dirname "$0")/../need.sh"
. "$(dirname "$0")/interrupt.sh"
need ffmpeg ffmpeg ffprobe ffmpeg awk mawk python3 python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir tmp out
export TMPDIR="$work/tmp"
# A settings folder of its own: the user's [Targets] never reach these runs.
export VENNARO_SETTINGS_DIR="$work/settings"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 12 s, 300 frames; the band's grey steps by 37 (mod 200) from frame to
# frame, so a lost or doubled frame at a cut shifts the sequence visibly.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=12,noise=alls=20:allf=t,geq=lum='if(lt(Y,56),16+mod(N*37,200),lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)'" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=12" -c:v ffv1 -c:a pcm_s16le film.mkv
greys() {
    ffprobe -v error -f lavfi -i "movie=$1,crop=320:48:0:0,signalstats" \
        -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0
}
greys film.mkv > source.txt
[ "$(wc -l < source.txt)" -eq 300 ] || fail "the source does not have 300 frames"

# Each part on its own and the set against the source.
check_parts() { # LABEL JSON PART...
    label=$1 json=$2
    shift 2
    [ "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["exit"], d["fits"], len(d["parts"]))' "$json")" = "0 True $#" ] ||
        fail "$label: not $# fitting parts: $(cat "$json")"
    : > parts.txt
    audio=0
    for part; do
        [ -f "$part" ] || { fail "$label: $part was not written"; continue; }
        python3 - "$json" "$part" "$(stat -c %s "$part")" <<'EOF' || fail "$label: $part: $(cat why.txt)"
import json, os, sys
d = json.load(open(sys.argv[1]))
p = [p for p in d["parts"] if os.path.basename(p["name"]) == os.path.basename(sys.argv[2])]
size = int(sys.argv[3])
why = ("not in the report" if not p else
       "%d bytes over its medium of %d" % (size, p[0]["medium_bytes"]) if size > p[0]["medium_bytes"] else
       "the report says %d bytes, the file has %d" % (p[0]["bytes"], size) if p[0]["bytes"] != size else "")
open("why.txt", "w").write(why)
sys.exit(1 if why else 0)
EOF
        ffmpeg -v error -i "file:$part" -f null - > decode.txt 2>&1
        [ -s decode.txt ] && fail "$label: $part does not decode cleanly: $(head -n 3 decode.txt)"
        # The clock starts again in every part: at 0, but for the few hundredths
        # an encoder's frame reordering or audio priming puts before the first frame.
        start=$(ffprobe -v error -show_entries stream=start_time -of csv=p=0 "file:$part" | sort -n | head -n 1)
        awk -v s="$start" 'BEGIN { exit !(s + 0 <= 0.1) }' || fail "$label: $part starts at $start, not 0"
        frames=$(greys "$part" | tee -a parts.txt | wc -l)
        # The sound of each part lasts as long as its picture: in sync across the cut.
        seconds=$(ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "file:$part" |
            awk -F, 'NR == 1 { first = $1 } { end = $1 + $2 } END { print end - first }')
        awk -v a="$seconds" -v v="$frames" 'BEGIN { d = a - v / 25; exit !(d < 0.1 && d > -0.1) }' ||
            fail "$label: $part has $seconds s of sound for $frames frames"
        audio=$(awk -v a="$audio" -v s="$seconds" 'BEGIN { print a + s }')
    done
    [ "$(wc -l < parts.txt)" -eq 300 ] || fail "$label: the parts hold $(wc -l < parts.txt) frames, not 300"
    # Frame by frame the same grey as the source (lossy: within 12 of 37).
    paste source.txt parts.txt | awk -v l="$label" '
        { d = $1 - $2; if (d < 0) d = -d; if ($2 == "" || d > 12) { print "FAIL: " l ": frame " NR - 1 " is not the source'\''s (" $1 " against " $2 ")"; bad = 1; exit } }
        END { exit bad }' || failures=$((failures + 1))
    awk -v a="$audio" 'BEGIN { exit !(a > 11.98 && a < 12.08) }' || fail "$label: $audio s of sound in all, not 12"
}

# ---- the classic two-CD AVI -----------------------------------------------
"$calc" encode film.mkv out/film.avi --target 2x400KiB --json > avi.json 2> err.txt ||
    fail "2-part AVI: exit $?: $(cat err.txt)"
check_parts "2-part AVI" avi.json out/film.cd1.avi out/film.cd2.avi

# ---- three MKV parts, named by the user -----------------------------------
"$calc" encode film.mkv out/film.mkv --target 3x300KiB --part-name "film part %n.mkv" --json > mkv.json 2> err.txt ||
    fail "3-part MKV: exit $?: $(cat err.txt)"
check_parts "3-part MKV" mkv.json "out/film part 1.mkv" "out/film part 2.mkv" "out/film part 3.mkv"
# Nearly full media: every part but the last to 97 %, the set to 98 %.
python3 - mkv.json <<'EOF' || fail "3-part MKV: the media are not filled: $(cat mkv.json)"
import json, sys
d = json.load(open(sys.argv[1]))
parts = d["parts"]
ok = all(p["bytes"] >= 0.97 * p["medium_bytes"] for p in parts[:-1])
sys.exit(0 if ok and d["bytes"] >= 0.98 * d["target_bytes"] else 1)
EOF

# ---- an existing part is kept without --force ------------------------------
before=$(md5sum < out/film.cd2.avi)
"$calc" encode film.mkv out/film.avi --target 2x400KiB > /dev/null 2> err.txt
code=$?
[ "$code" -eq 2 ] || fail "existing parts: exit $code, not 2"
grep -q "film.cd1.avi" err.txt || fail "existing parts: the refusal does not name the part: $(cat err.txt)"
[ "$(md5sum < out/film.cd2.avi)" = "$before" ] || fail "existing parts: a part was overwritten"

# ---- Ctrl+C while the film is being cut ------------------------------------
# The cut is made for real, then ffmpeg waits, so the parts lie written in
# the private folder when the signal comes.
mkdir stop
interrupt_at '*segment*' yes "$calc" encode film.mkv stop/film.avi --target 2x400KiB
[ "$code" -eq 130 ] || fail "Ctrl+C: exit $code, not 130: $(cat err.txt)"
[ -z "$(ls -A stop)" ] || fail "Ctrl+C: left in the output folder: $(ls -A stop)"
[ -z "$(ls -A tmp)" ] || fail "Ctrl+C: left in TMPDIR: $(ls -A tmp)"

[ "$failures" -eq 0 ] && echo "every part fits, plays alone, and the parts hold the film once"
[ "$failures" -eq 0 ]
