#!/bin/sh
# One film over several media: every part fits its medium, plays alone from
# 0, and the parts together hold every frame once - checked picture by
# picture against the source, whose top band carries a different grey on
# every frame. Ctrl+C during the cut leaves nothing behind.
#   encode_parts.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
. "$tests/encode/interrupt.sh"
need ffmpeg ffmpeg ffprobe ffmpeg awk mawk python3 python3
mkdir out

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
# Nearly full media: every part but the last as full as a keyframe allows,
# one left under 97 % named in the note; the set to 96 %.
python3 - mkv.json <<'EOF' || fail "3-part MKV: the media are not filled: $(cat mkv.json)"
import json, sys
d = json.load(open(sys.argv[1]))
parts = d["parts"]
ok = all(p["bytes"] >= 0.93 * p["medium_bytes"] for p in parts[:-1])
named = all(p["bytes"] >= 0.97 * p["medium_bytes"] or " fill" in d.get("note", "") for p in parts[:-1])
sys.exit(0 if ok and named and d["bytes"] >= 0.96 * d["target_bytes"] else 1)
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

# ---- every codec onto 2, 5 and 9 media --------------------------------------
# 6 s of 160 x 120, 150 frames each with its own grey; a quiet tone with a
# loud beep at every whole second, so that the sound can be held against
# the picture in the parts. Some 240 KiB fit, on any number of media.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120:rate=25:duration=6,noise=alls=20:allf=t,geq=lum='if(lt(Y,24),16+mod(N*37,200),lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)'" \
    -f lavfi -i "aevalsrc='0.05*sin(2*PI*440*t)+if(lt(mod(t,1),0.1),0.8*sin(2*PI*880*t),0)':s=48000:d=6" \
    -c:v ffv1 -c:a pcm_s16le small.mkv
small_greys() {
    ffprobe -v error -f lavfi -i "movie=$1,crop=160:24:0:0,signalstats" \
        -show_entries frame_tags=lavfi.signalstats.YAVG -of csv=p=0
}
small_greys small.mkv > small.txt
[ "$(wc -l < small.txt)" -eq 150 ] || fail "the small source does not have 150 frames"

# Each part within its medium, decoding the frames the report counts, each
# beep within a frame's time (0.04 s) of the picture it goes with; the
# parts together show every frame of the source once.
check_table() { # LABEL JSON MEDIA SOUND
    label=$1 json=$2 media=$3 sound=$4
    if ! python3 "$work/parts.py" "$json" "$media" > parts.lst; then
        fail "$label: not up to $media fitting parts: $(cat "$json")"
        return
    fi
    : > parts.txt
    shown=0
    # ffmpeg reads its standard input: the list comes on another.
    while read -r name bytes medium frames <&3; do
        size=$(stat -c %s "$name")
        [ "$size" -le "$medium" ] && [ "$size" -eq "$bytes" ] || fail "$label: $name has $size bytes, $bytes reported, for $medium"
        # One decoding: when each picture shows, and its grey.
        ffprobe -v error -f lavfi -i "movie=$name,crop=160:24:0:0,signalstats" \
            -show_entries frame=best_effort_timestamp_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0 \
            > shown.txt 2> decode.txt
        [ -s decode.txt ] && fail "$label: $name does not decode cleanly: $(head -n 3 decode.txt)"
        decoded=$(grep -c . shown.txt)
        [ "$decoded" = "$frames" ] || fail "$label: $name decodes $decoded frames, reports $frames"
        cut -d , -f 2 shown.txt | grep . >> parts.txt
        if [ "$sound" = yes ]; then
            ffmpeg -nostdin -nostats -i "file:$name" -map 0:a -af silencedetect=n=-20dB:d=0.05 -f null - 2> beeps.txt
            python3 "$work/beeps.py" beeps.txt "$shown" "$(head -n 1 shown.txt)" > why.txt || fail "$label: $name: $(cat why.txt)"
        fi
        shown=$((shown + frames))
    done 3< parts.lst
    [ "$shown" -eq 150 ] || fail "$label: the parts report $shown frames, not 150"
    [ "$(wc -l < parts.txt)" -eq 150 ] || fail "$label: the parts show $(wc -l < parts.txt) frames, not 150"
    # Frames a step of 37 greys apart; the coarsest codecs lag by up to 16.
    paste small.txt parts.txt | awk -v l="$label" '
        { d = $1 - $2; if (d < 0) d = -d; if ($2 == "" || d > 18) { print "FAIL: " l ": frame " NR - 1 " is not the source'\''s (" $1 " against " $2 ")"; bad = 1; exit } }
        END { exit bad }' || failures=$((failures + 1))
}
cat > "$work/parts.py" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
# As many parts as media, or fewer (VP9 may spend far less than asked).
if d["exit"] != 0 or not d["fits"] or not 1 <= len(d["parts"]) <= int(sys.argv[2]):
    sys.exit(1)
for p in d["parts"]:
    print(p["name"], p["bytes"], p["medium_bytes"], p["frames"])
EOF
cat > "$work/beeps.py" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
# When the first picture shows ("0.080000,18.2" from ffprobe), from the
# file's start, where ffmpeg's clock starts ("start: 0.059000" on its input).
start = re.search(r"start: (-?[0-9.]+)", text)
first = re.match(r"(-?[0-9.]+),", sys.argv[3])
shown = int(sys.argv[2])
first = (float(first.group(1)) if first else 0.0) - (float(start.group(1)) if start else 0.0)
events = re.findall(r"silence_(start|end): (-?[0-9.]+)", text)
why = []
for i, (kind, at) in enumerate(events):
    # A beep: the sound rises, and falls again a tenth of a second later;
    # not in a part's first tenth, where sound cut mid-stream (MP3's
    # reservoir, AAC's overlap) is still coming in.
    if kind != "end" or i + 1 >= len(events) or not 0.05 < float(events[i + 1][1]) - float(at) < 0.2:
        continue
    if float(at) < 0.12:
        continue
    # A beep whose start the part's first frames of sound still ate is
    # shorter than its tenth of a second: its end tells where it began.
    ends = float(events[i + 1][1])
    begins = ends - 0.1 if ends - float(at) < 0.09 else float(at)
    source = begins - first + shown / 25.0
    off = source - round(source)
    if abs(off) > 0.04:
        why.append("the beep at %.3f s is %+.3f s off its picture" % (begins, off))
print("; ".join(why))
sys.exit(1 if why else 0)
EOF

mkdir table
while read -r codec ext media size extra <&4; do
    label="$codec $ext on $media media"
    rm -rf table/*
    # shellcheck disable=SC2086
    "$calc" encode small.mkv "table/film.$ext" --target "${media}x$size" --video-codec "$codec" \
        ${extra:---audio-kbps=32} --json > table.json 2> err.txt || { fail "$label: exit $?: $(cat err.txt)"; continue; }
    sound=yes
    [ -n "$extra" ] && sound=no
    check_table "$label" table.json "$media" "$sound"
    echo "$label: $(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["passes"], "passes,", d["elapsed_seconds"], "s")' table.json)"
done 4<<'EOF'
x264 mkv 2 120KiB
x264 mkv 5 48KiB --audio=none
x264 mp4 9 27KiB
x265 mkv 2 120KiB
x265 mp4 5 48KiB
x265 mkv 9 27KiB
vp9 mkv 2 120KiB
vp9 mkv 5 48KiB
vp9 mkv 9 27KiB
divx4 avi 2 120KiB
divx4 avi 5 48KiB
divx4 avi 9 27KiB
divx3 avi 2 120KiB
divx3 avi 5 48KiB
divx3 avi 9 27KiB
EOF

# ---- short films: as few media as the best quality needs --------------------
# x264's first pass counts what the film takes at its best quality: a film
# that fits fewer media is made at its best and cut for as many as it
# needs (one file for one), and no bitrate is ever asked of the encoder.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v ffv1 -c:a pcm_s16le noisy2.mkv
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v ffv1 -c:a pcm_s16le calm2.mkv
ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120:rate=25:duration=40" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=40" -c:v ffv1 -c:a pcm_s16le calm40.mkv
cat > "$work/short.py" <<'EOF'
import json, os, sys
d = json.load(open(sys.argv[1]))
parts, media, frames = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
why = []
if d["exit"] != 0 or not d["fits"]:
    why.append("exit %s: %s" % (d["exit"], d.get("error")))
elif len(d["parts"]) != parts or not d["lines"][0].startswith("Fits on %d of the %d media: " % (parts, media)):
    why.append("not on %d of %d media: %s" % (parts, media, d["lines"][0]))
elif any(kbps != 0 for kbps in d["try_kbps"]) or not d["best_quality"]:
    why.append("a bitrate was asked of the encoder: %s kbps" % d["try_kbps"])
else:
    for p in d["parts"]:
        if os.path.getsize(p["name"]) > p["medium_bytes"]:
            why.append("%s is over its medium" % p["name"])
    if sum(p["frames"] for p in d["parts"]) != frames:
        why.append("the parts hold %d frames, not %d" % (sum(p["frames"] for p in d["parts"]), frames))
print("; ".join(why))
sys.exit(1 if why else 0)
EOF
mkdir short
while read -r film target parts media frames <&4; do
    rm -rf short/*
    "$calc" encode "$film" short/film.mkv --target "$target" --json > short.json 2> err.txt
    python3 "$work/short.py" short.json "$parts" "$media" "$frames" > why.txt || fail "$film onto $target: $(cat why.txt)"
    [ "$(ls short | wc -l)" -eq "$parts" ] || fail "$film onto $target: written: $(ls short)"
    for part in short/*; do
        ffmpeg -nostdin -v error -i "file:$part" -f null - > decode.txt 2>&1
        [ -s decode.txt ] && fail "$film onto $target: $part does not decode cleanly: $(head -n 3 decode.txt)"
    done
done 4<<'EOF'
calm2.mkv 3x1MiB 1 3 50
calm40.mkv 9x100MB 1 9 1000
noisy2.mkv 3x1MiB 2 3 50
EOF
# Far smaller media than a keyframe wants: cut, however emptily, and not
# "no try fitted" when every try fitted.
"$calc" encode noisy2.mkv short/tiny.mkv --target 9x20KiB --json > short.json 2> err.txt ||
    fail "2 s onto 9x20KiB: exit $?: $(cat err.txt)"

finish "every part fits, plays alone, and the parts hold the film once"
