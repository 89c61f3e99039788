#!/bin/sh
# vennaro-calc encode with the real ffmpeg on films at the edges: pictures
# of a few pixels, with fields to be made frames of, cropped, scaled and
# made even, in each codec's way; and a picture far shorter than its sound.
# Every encode finishes and fits, and the report says what the file holds.
#   encode_small.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg python3 python3

probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "file:$1"; }

# ---- tiny pictures ------------------------------------------------------------
# One second of a test picture in 4:2:0, as a camera's file holds it (odd
# sizes too: its chroma planes round up), with a second of sound.
tiny() { # W H
    [ -e "$1x$2.mkv" ] && return
    ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=size=$1x$2:rate=25:duration=1" -f lavfi -i "sine=duration=1" \
        -pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le "$1x$2.mkv" || fail "the $1x$2 film was not made"
}
# The picture line and the size the file holds, for each film and choices.
# bwdif needs 3 columns and 4 lines in every plane: 5x7 in 4:2:0.
while IFS='|' read -r size ext options held line; do
    [ -n "$size" ] || continue
    tiny "${size%x*}" "${size#*x}"
    name="$size $ext $options"
    rm -f "out.$ext"
    # shellcheck disable=SC2086
    "$calc" encode "$size.mkv" "out.$ext" --target 100KiB $options --json > out.json 2> err.txt < /dev/null
    code=$?
    [ "$code" -eq 0 ] || { fail "$name: exit $code: $(tail -n 3 err.txt)"; continue; }
    [ "$(field fits out.json)" = true ] || fail "$name: not reported as fitting"
    [ "$(stat -c %s "out.$ext")" -le 102400 ] || fail "$name: the file is over its target"
    [ "$(probe "out.$ext" v:0 stream=width,height)" = "$held" ] ||
        fail "$name: the file holds $(probe "out.$ext" v:0 stream=width,height), not $held"
    [ "$(field picture out.json)" = "$line" ] || fail "$name: the picture line is '$(field picture out.json)'"
done << 'END'
1x1|mkv|--deinterlace on|2,2|2×2 of 1×1, scaled to even sizes, too small to deinterlace
1x64|mkv|--deinterlace on|2,64|2×64 of 1×64, scaled to even sizes, too small to deinterlace
64x1|mkv|--deinterlace on|64,2|64×2 of 64×1, scaled to even sizes, too small to deinterlace
2x2|mkv|--deinterlace on|2,2|2×2, too small to deinterlace
3x3|mkv|--deinterlace on|2,2|2×2 of 3×3, scaled to even sizes, too small to deinterlace
4x8|mkv|--deinterlace on|4,8|4×8, too small to deinterlace
5x7|mkv|--deinterlace on|4,6|4×6 of 5×7, scaled to even sizes, deinterlaced
6x8|mkv|--deinterlace on|6,8|6×8, deinterlaced
64x3|mkv|--deinterlace on|64,2|64×2 of 64×3, scaled to even sizes, too small to deinterlace
3x3|mkv||2,2|2×2 of 3×3, scaled to even sizes
1x64|mkv|--height 16 --deinterlace on|2,16|2×16 of 1×64, scaled, too small to deinterlace
64x64|mkv|--crop 3:3:5:5 --deinterlace on|2,2|2×2 of 64×64, cropped, deinterlaced
1x64|avi|--video-codec divx4 --deinterlace on|2,64|2×64 of 1×64, scaled to even sizes, too small to deinterlace
1x1|avi|--video-codec divx3|2,2|2×2 of 1×1, scaled to even sizes
1x64|mkv|--video-codec vp9|2,64|2×64 of 1×64, scaled to even sizes
64x1|mkv|--video-codec av1|64,2|64×2 of 64×1, scaled to even sizes
64x64|mkv|--video-codec x265 --crop 16:16:0:0|16,16|16×16 of 64×64, cropped
END

# x265 makes no picture under 16x16: refused at once, never an ffmpeg failure.
tiny 8 8
"$calc" encode 8x8.mkv x265.mkv --target 100KiB --video-codec x265 > /dev/null 2> err.txt < /dev/null
code=$?
[ "$code" -eq 2 ] || fail "x265 on 8x8: exit $code, not 2: $(cat err.txt)"
grep -q "x265 makes no picture smaller than 16×16, and this one is 8×8" err.txt || fail "x265 on 8x8 says: $(cat err.txt)"

# ---- a picture far shorter than its sound ------------------------------------------
# One picture with 40 s of sound, and 4 s of noise with 40 s: the film is
# as long as its sound, the file holds all of it and fits, and its video
# bitrate is what the file spends over the film.
ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=0.04" -f lavfi -i "sine=duration=40" \
    -c:v libx264 -c:a aac still.mkv || fail "the still film was not made"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=4,noise=alls=20:allf=t" \
    -f lavfi -i "sine=duration=40" -c:v ffv1 -c:a pcm_s16le short.mkv || fail "the short film was not made"
while read -r film target most; do
    "$calc" encode "$film.mkv" "$film-out.mkv" --target "$target" --json > out.json 2> err.txt < /dev/null ||
        { fail "$film: exit $?: $(tail -n 3 err.txt)"; continue; }
    [ "$(field fits out.json)" = true ] || fail "$film: not reported as fitting"
    [ "$(stat -c %s "$film-out.mkv")" -le "$target" ] || fail "$film: the file is over its target"
    python3 - "$film" "$(field seconds out.json)" "$(field video_kbps out.json)" "$most" \
        "$(probe "$film-out.mkv" a:0 packet=pts_time,duration_time | tail -n 1)" << 'PY' || fail "$film: see above"
import sys
film, seconds, kbps, most, last = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
sound = sum(float(v) for v in last.split(",")[:2])
bad = []
if abs(seconds - 40) > 0.1:
    bad.append(f"reported as {seconds} s long, not 40")
if kbps > most:
    bad.append(f"its video bitrate is reported as {kbps} kbps, over {most}")
if sound < 39.9:
    bad.append(f"its sound ends at {sound} s, not 40")
for b in bad:
    print(f"FAIL: {film}: {b}")
sys.exit(1 if bad else 0)
PY
done << 'END'
still 800000 20
short 1000000 130
END

finish "tiny pictures and pictures short of their sound all fit, reported as the file holds them"
