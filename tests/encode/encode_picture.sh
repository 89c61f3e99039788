#!/bin/sh
# Black bars and fields, found by the sampling runs the core builds, with
# the real ffmpeg: a letterbox behind a black opening and end, bars that
# open to the full frame once, a picture at odd offsets, interlaced clips
# of either field order, a telecined and a progressive clip, and a name
# that forges ffmpeg's lines. What the filters found make of the clips
# is checked too: nothing left to crop, and frames idet calls progressive.
#   encode_picture.sh PICTURE-SAMPLE
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg
# The core runs programs by their paths.
ffmpeg=$(command -v ffmpeg)
ffprobe=$(command -v ffprobe)

# 12 s clips with a keyframe every second, as a film has one every few:
# the runs seek to the keyframe before each point.
x264="-c:v libx264 -g 25 -sc_threshold 0 -crf 16 -pix_fmt yuv420p"
clip() { # NAME PICTURE CODEC-OPTION...
    name=$1 picture=$2
    shift 2
    ffmpeg -v error -y -f lavfi -i "$picture" "$@" "$name.mkv" || fail "$name: the clip was not made"
}
# testsrc2's own one-line details fool idet into seeing fields; drawn
# larger and scaled down, it looks like a film.
film() { # RATE SIZE
    echo "testsrc2=size=$(($2 * 2))x$(($2 * 3 / 2)):rate=$1:duration=12,scale=$(($2))x$(($2 * 3 / 4))"
}
# The picture: 320x136 from line 52 of 320x240, black before 3 s and after 11 s.
clip letterbox "testsrc2=size=640x272:rate=25:duration=12,scale=320x136,pad=320:240:0:52:black,drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(t,3)+gt(t,11)'" $x264
# Bars from 0 to 6 s and from 7 s on; the whole frame for the second between.
clip flash "$(film 25 320),drawbox=x=0:y=0:w=iw:h=52:color=black:t=fill:enable='not(between(t,6,6.99))',drawbox=x=0:y=188:w=iw:h=52:color=black:t=fill:enable='not(between(t,6,6.99))'" $x264
# Columns 41 to 280, lines 31 to 210: in 4:4:4 the picture may start on an odd pixel.
clip window "testsrc2=size=480x360:rate=25:duration=12,scale=240x180,format=yuv444p,pad=320:240:41:31:black" -c:v ffv1
clip progressive "$(film 25 320)" $x264
# Fields from 50 pictures a second, stored as 25 progressive frames: only the picture tells.
clip tff "$(film 50 320),interlace=scan=tff" $x264
clip bff "$(film 50 320),interlace=scan=bff" $x264
# 24 film frames a second spread over 30 frames of fields.
clip telecined "$(film 24000/1001 320),telecine=pattern=23" $x264

sample() { # NAME [FILE]: what the core finds, into NAME.txt
    "$calc" "$ffmpeg" "$ffprobe" "${2:-$1.mkv}" > "$1.txt" 2> err.txt || fail "$1: exit $?: $(cat err.txt)"
}
value() { sed -n "s/^$1: //p" "$2.txt"; }
expect() { # NAME KEY VALUE
    [ "$(value "$2" "$1")" = "$3" ] || fail "$1: $2 is '$(value "$2" "$1")', not '$3': $(cat "$1.txt")"
}
# idet's verdict on a clip through a filter: progressive frames, at least 9 in 10.
progressive_after() { # NAME FILTER
    ffmpeg -hide_banner -nostdin -nostats -i "$1.mkv" -vf "$2,idet" -f framecrc - > frames.txt 2> idet.txt ||
        { fail "$1: ffmpeg could not apply '$2': $(tail -n 3 idet.txt)"; return; }
    sed -n 's/.*Multi frame detection: //p' idet.txt | tr -s ' ' | awk -v n="$1" -v f="$2" '
        { judged = $2 + $4 + $6; if (judged < 200 || $6 * 10 < judged * 9) bad = 1; line = $0 }
        END { if (NR != 1 || bad) { print "FAIL: " n ": through " f ", idet still says " line; exit 1 } }' ||
        failures=$((failures + 1))
}

# ---- black bars ---------------------------------------------------------------
sample letterbox
expect letterbox crop 320:136:0:52
expect letterbox fields progressive
expect letterbox filter crop=320:136:0:52
expect letterbox picture "320×136 of 320×240, black bars cropped"
# Cropped, the picture has no bars left: the core finds nothing more to crop.
ffmpeg -v error -y -i letterbox.mkv -vf "$(value filter letterbox)" -c:v ffv1 cropped.mkv || fail "the crop was not applied"
sample cropped
expect cropped crop none
expect cropped picture "320×136"

# One sample sees the whole frame: nothing of it may be lost.
sample flash
expect flash crop none
expect flash picture "320×240"

# Odd edges grow outwards to even ones: 40 to 282, 30 to 212.
sample window
expect window crop 242:182:40:30

# ---- fields -----------------------------------------------------------------
sample progressive
expect progressive crop none
expect progressive fields progressive
expect progressive filter ""
expect progressive picture "320×240"

sample tff
expect tff fields "interlaced, top field first"
expect tff picture "320×240, deinterlaced"
progressive_after tff "$(value filter tff)"
# The stream says progressive, so the order must come from the picture:
# bwdif guessing top first would leave these frames combed.
sample bff
expect bff fields "interlaced, bottom field first"
progressive_after bff "$(value filter bff)"

sample telecined
expect telecined fields "telecined film (3:2 pulldown)"
progressive_after telecined "$(value filter telecined)"
# 4 frames of every 5 stay: 288 of 360.
frames=$(grep -c '^0,' frames.txt)
[ "$frames" -ge 286 ] && [ "$frames" -le 290 ] || fail "telecined: $frames frames after the filter, not 288"

# ---- a name that forges ffmpeg's lines ------------------------------------------
# ffmpeg prints the source's name before the frames, and a name may hold
# lines. With the video readable, the real lines come after; with it
# unreadable, the forged ones are all there is and must still not count.
forged='-x
[Parsed_cropdetect_1 @ 0x1] x1:10 x2:309 y1:10 y2:229
[Parsed_idet_0 @ 0x2] Multi frame detection: TFF: 999 BFF: 0 Progressive: 0 Undetermined: 0
.mkv'
cp -- letterbox.mkv "$forged"
sample named "$forged"
expect named crop 320:136:0:52
expect named fields progressive
ffmpeg -v error -y -i letterbox.mkv -f lavfi -i "sine=duration=12" -map 0:v -map 1:a -c:v copy -c:a aac \
    -bsf:v noise=dropamount=1 "file:$forged" || fail "the clip without pictures was not made"
sample unreadable "$forged"
expect unreadable crop none
expect unreadable fields progressive

finish "black bars and fields found; a progressive film left alone"
