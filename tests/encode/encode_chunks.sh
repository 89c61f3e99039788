#!/bin/sh
# A long film made in chunks with the real ffmpeg: the joined chunks hold
# every frame once with the sound in step (MKV x264 and AVI DivX 4), the
# file fits its target, a run killed with kill -9 resumes from the chunks
# it kept - but never from another encode's, nor from a damaged chunk - and
# Ctrl+C leaves nothing behind. A finished encode of another target removes
# the killed run's store. A link planted at the store's name is not
# followed.
#   encode_chunks.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg md5sum coreutils pgrep procps python3 python3
# By default chunks are made only where two can run at once.
if [ "$(nproc)" -lt 2 ]; then
    echo "SKIP: one core; the chunks are left to machines with two or more"
    exit 77
fi

# 90 s, 2250 frames in six scenes of 15 s, dark first so that the first cut
# is at 15 s and the film falls into three chunks. The top band carries
# each frame's number in 12 black or white blocks, which survive any
# bitrate; a beep starts with frame 40 + 75k (every 3 s from 1.6 s) over
# a quiet tone.
scene="size=320x240:rate=25"
bits=
for k in 0 1 2 3 4 5 6 7 8 9 10 11; do
    bits="$bits,drawbox=x=$((k * 26 + 4)):y=0:w=20:h=16:color=white:t=fill:enable='bitand(n,$((1 << k)))'"
done
ffmpeg -v error -y -t 15 -f lavfi -i "life=$scene:seed=1:mold=10:ratio=0.1:death_color=#C83232:life_color=#00ff00" \
    -t 15 -f lavfi -i "testsrc=$scene" -t 15 -f lavfi -i "mandelbrot=$scene" -t 15 -f lavfi -i "smptebars=$scene" \
    -t 15 -f lavfi -i "cellauto=$scene:seed=1:rule=30" -t 15 -f lavfi -i "testsrc2=$scene" \
    -f lavfi -i "aevalsrc='0.02*sin(2*PI*440*t)+if(lt(mod(t-1.6,3),0.2),0.8*sin(2*PI*880*t),0)':s=48000:d=90" \
    -filter_complex "[0]format=yuv420p,setsar=1[a];[1]format=yuv420p,setsar=1[b];[2]format=yuv420p,setsar=1[c];[3]format=yuv420p,setsar=1[d];[4]format=yuv420p,setsar=1[e];[5]format=yuv420p,setsar=1[f];[a][b][c][d][e][f]concat=n=6:v=1:a=0,drawbox=x=0:y=0:w=320:h=16:color=black:t=fill${bits}[v]" \
    -map "[v]" -map 6:a -c:v ffv1 -c:a pcm_s16le film.mkv

cat > "$work/frames.py" <<'EOF'
import re, sys
log, raw = sys.argv[1], sys.argv[2]
text = open(log, errors="replace").read()
shown = [float(t) for t in re.findall(r"\] n: *\d+ pts: *-?\d+ pts_time:(-?[0-9.]+)", text)]
onsets = [float(t) for t in re.findall(r"silence_end: (-?[0-9.]+)", text)]
data = open(raw, "rb").read()
band = 320 * 16
why = []
if len(data) != band * len(shown):
    why.append("%d bytes of pictures for %d frames shown" % (len(data), len(shown)))
codes = []
for i in range(len(data) // band):
    picture = data[i * band:(i + 1) * band]
    code = 0
    for bit in range(12):
        # The middle of each block: its edges blur at low bitrates.
        cells = [picture[y * 320 + x] for y in range(4, 12) for x in range(bit * 26 + 8, bit * 26 + 20)]
        if sum(cells) > 128 * len(cells):
            code |= 1 << bit
    codes.append(code)
if len(codes) != 2250:
    why.append("%d frames, not 2250" % len(codes))
for i, code in enumerate(codes):
    if code != i:
        why.append("picture %d is frame %d%s" % (i, code, " again" if i and code == codes[i - 1] else ""))
        break
# A gap or an overlap in the times at a join shows here even when every frame is there.
for i, t in enumerate(shown):
    if abs(t - shown[0] - i / 25) > 0.02:
        why.append("frame %d shows at %.3f s, not %.3f s" % (i, t - shown[0], i / 25))
        break
# Both streams on ffmpeg's one clock: each beep within two frames of its frame.
off = []
for frame in range(40, min(len(shown), 2250), 75):
    near = min(onsets, key=lambda o: abs(o - shown[frame]), default=None)
    if near is None or abs(near - shown[frame]) > 0.08:
        off.append("frame %d: %s" % (frame, "no beep" if near is None else "%+.3f s" % (near - shown[frame])))
if off:
    why.append("%d of 30 beeps out of step (%s)" % (len(off), ", ".join(off[:3])))
print("; ".join(why))
sys.exit(1 if why else 0)
EOF
# Every frame once, in order, on time, and the sound in step with them.
in_step() { # LABEL FILE
    [ -f "$2" ] || return
    ffmpeg -nostdin -hide_banner -nostats -i "file:$2" -filter_complex \
        "[0:v:0]crop=320:16:0:0,format=gray,showinfo[v];[0:a:0]silencedetect=n=-20dB:d=0.05[a]" \
        -map "[v]" -fps_mode passthrough -f rawvideo -y band.raw -map "[a]" -f null - 2> decode.txt
    python3 "$work/frames.py" decode.txt band.raw > why.txt || fail "$1: $(cat why.txt)"
    rm -f band.raw
}
# The run's report against its file: exit 0, fits, the file's own bytes,
# at most the target and at least 98 % of it; then the condition given on
# the report `d`.
fits() { # LABEL JSON FILE CONDITION
    python3 - "$2" "$3" "$4" <<'EOF' > why.txt && return
import json, os, sys
d = json.load(open(sys.argv[1]))
size = os.path.getsize(sys.argv[2]) if os.path.isfile(sys.argv[2]) else -1
t = d.get("target_bytes", 0)
ok = (d.get("exit") == 0 and d.get("fits") is True and d.get("bytes") == size and 0.98 * t <= size <= t
      and eval("(%s)" % sys.argv[3]))
if not ok:
    print("%s has %d bytes for %s; %s" % (sys.argv[2], size, t, json.dumps(
        {k: d.get(k) for k in ("exit", "error", "fits", "bytes", "chunks", "jobs", "chunks_resumed", "chunks_redone")})))
sys.exit(0 if ok else 1)
EOF
    fail "$1: $(cat why.txt)"
    return 1
}
# Nothing but these in FOLDER: no store, no try, no temporary file.
only() { # FOLDER NAME...
    folder=$1
    shift
    [ "$(ls -A "$folder" | sort)" = "$(printf '%s\n' "$@" | sort)" ] || fail "$folder holds: $(ls -A "$folder")"
}

# How many files in FOLDER match GLOB.
count() { # FOLDER GLOB
    n=0
    for f in "$1"/$2; do [ -e "$f" ] && n=$((n + 1)); done
    echo "$n"
}
# Starts the encode and stops it with SIGNAL once its store holds COUNT
# files matching GLOB (COUNT 0: once the store is there); a store named
# `$other` is not this encode's. Then `store` is the store, `made` the
# chunks it holds made, `code` the exit status; ffmpeg has gone.
stop_when() { # SIGNAL GLOB COUNT FOLDER ARGS...
    signal=$1 glob=$2 least=$3 folder=$4
    shift 4
    # A background job of a script ignores SIGINT; a terminal's Ctrl+C does not.
    env --default-signal=INT "$calc" encode "$@" > /dev/null 2> err.txt &
    pid=$!
    store=""
    reached=""
    for _ in $(seq 12000); do
        kill -0 "$pid" 2> /dev/null || break
        for s in "$folder"/.*.vennaro-chunks-*; do
            [ -d "$s" ] && [ "$s" != "${other:-}" ] && store=$s
        done
        if [ -n "$store" ] && [ "$(count "$store" "$glob")" -ge "$least" ]; then
            reached=1
            break
        fi
        sleep 0.05
    done
    children=$(pgrep -P "$pid")
    kill -s "$signal" "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    code=$?
    [ -n "$reached" ] || fail "$signal: the encode ended before $least of '$glob' were kept: $(cat err.txt)"
    for _ in $(seq 200); do
        alive=
        for child in $children; do kill -0 "$child" 2> /dev/null && alive=$child; done
        [ -z "$alive" ] && break
        sleep 0.05
    done
    [ -z "$alive" ] || fail "$signal: ffmpeg ($alive) still runs 10 s after its encode was stopped"
    made=$(count "$store" 'c-*.done')
}

# ---- chunks joined, MKV x264 and AVI DivX 4 --------------------------------
mkdir out
"$calc" encode film.mkv out/film.mkv --target 3MB --jobs 2 --json > mkv.json 2> err.txt
fits "MKV x264, --jobs 2" mkv.json out/film.mkv 'd["chunks"] > 1 and d["jobs"] == 2'
in_step "MKV x264" out/film.mkv
only out film.mkv
# Made whole, the film fits either target to 98 %.
for target in 3MB 8MB; do
    # A failed encode keeps its chunks for a resume: they go before the next one.
    rm -rf out/film.avi out/.film.avi.vennaro-chunks-*
    "$calc" encode film.mkv out/film.avi --target "$target" --video-codec divx4 --json > avi.json 2> err.txt
    fits "AVI DivX 4, $target" avi.json out/film.avi 'd["chunks"] > 1' && only out film.mkv film.avi
    in_step "AVI DivX 4, $target" out/film.avi
done

# ---- made whole ---------------------------------------------------------------
mkdir whole
"$calc" encode film.mkv whole/film.mkv --target 3000000 --chunks off > whole.txt 2> err.txt ||
    fail "--chunks off: exit $?: $(cat err.txt)"
grep -q -x "Chunks: none, made whole" whole.txt || fail "--chunks off: $(cat whole.txt)"
size=$(stat -c %s whole/film.mkv)
if [ "$size" -gt 3000000 ] || [ "$size" -lt 2940000 ]; then
    fail "--chunks off: $size bytes for 3000000"
fi
only whole film.mkv

# ---- kill -9, another encode, and the resume ----------------------------------
# Killed with two chunks made and one under way; the store stays.
mkdir res
resume="film.mkv res/film.mkv --target 3MB --force --json"
other=
# shellcheck disable=SC2086
stop_when KILL 'c-*.done' 2 res $resume
kept=$made first=$store
[ -d "$first" ] || fail "kill -9: no store was left to resume from"
# As it was left, for the resume below.
cp -a "$first" killed
# Another target's encode into the same file finds the first encode's
# store beside it, and its records copied into its own.
other=$first
stop_when KILL '*' 0 res film.mkv res/film.mkv --target 2.8MB --force
cp -p "$first"/* "$store"/
"$calc" encode film.mkv res/film.mkv --target 2.8MB --force --json > other.json 2> err.txt
fits "another target" other.json res/film.mkv 'd["chunks"] > 1 and d["chunks_resumed"] == 0'
in_step "another target" res/film.mkv
# Finished, it removed the killed run's store too: no run held it.
only res film.mkv
rm -rf "$first"
cp -a killed "$first"
# shellcheck disable=SC2086
"$calc" encode $resume > resumed.json 2> err.txt
fits "resumed after kill -9" resumed.json res/film.mkv "d['chunks_resumed'] == $kept >= 1 and
    any(l.startswith('Chunks: %d, %d at a time; $kept made by an earlier run' % (d['chunks'], d['jobs']))
        for l in d['lines'])"
in_step "resumed after kill -9" res/film.mkv
only res film.mkv

# ---- a damaged chunk --------------------------------------------------------
other=
# shellcheck disable=SC2086
stop_when KILL 'c-*.done' 2 res $resume
kept=$made planted=$store
# The store as it was, for the link below.
cp -a "$store" elsewhere
for record in "$store"/c-*.done; do
    damaged=${record%.done}.mkv
    break
done
python3 - "$damaged" <<'EOF'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(0, 2)
    middle = f.tell() // 2
    f.seek(middle)
    flipped = bytes(b ^ 0xFF for b in f.read(16))
    f.seek(middle)
    f.write(flipped)
EOF
# shellcheck disable=SC2086
"$calc" encode $resume > damaged.json 2> err.txt
fits "a damaged chunk" damaged.json res/film.mkv "d['chunks_resumed'] == $kept - 1"
in_step "a damaged chunk" res/film.mkv
only res film.mkv

# ---- a link at the store's name -------------------------------------------------
# The same encode again finds at its store's name a link to that copy: a
# folder of this user's own, mode 0700, holding this very encode's chunks.
# Nothing there may be taken as kept, written or removed (the folder's
# time shows a file made and removed again).
sums=$(cd elsewhere && md5sum ./*)
changed=$(stat -c %y elsewhere)
ln -s "$work/elsewhere" "$planted"
# shellcheck disable=SC2086
"$calc" encode $resume > link.json 2> err.txt
code=$?
if [ "$(cd elsewhere && md5sum ./*)" != "$sums" ] || [ "$(stat -c %y elsewhere)" != "$changed" ]; then
    fail "the store's link was followed: elsewhere holds $(ls -A elsewhere | tr '\n' ' ')"
elif [ "$code" -eq 0 ]; then
    fits "a link at the store's name" link.json res/film.mkv 'd.get("chunks_resumed", 0) == 0' &&
        echo "a link at the store's name: not followed; the encode went on, chunks: $(field chunks link.json)"
else
    echo "a link at the store's name: not followed; refused with exit $code: $(cat err.txt)"
fi
rm -f "$planted"
only res film.mkv

# ---- Ctrl+C, SIGTERM ------------------------------------------------------------
mkdir stop
echo "the user's own film" > stop/film.mkv
before=$(md5sum < stop/film.mkv)
other=
stop_when INT 'c-*.done' 1 stop film.mkv stop/film.mkv --target 3MB --force --json
[ "$code" -eq 130 ] || fail "Ctrl+C: exit $code, not 130: $(cat err.txt)"
[ "$(md5sum < stop/film.mkv)" = "$before" ] || fail "Ctrl+C: the output was changed"
only stop film.mkv
# Stopped once the film's chunks are chosen, while they are measured.
stop_when TERM 'chunks' 1 stop film.mkv stop/film.mkv --target 3MB --force
[ "$code" -eq 130 ] || fail "SIGTERM: exit $code, not 130: $(cat err.txt)"
[ "$(md5sum < stop/film.mkv)" = "$before" ] || fail "SIGTERM: the output was changed"
only stop film.mkv

finish "the chunks join into every frame once, in step, fitting; resumes use only sound chunks of the same encode"
