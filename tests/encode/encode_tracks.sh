#!/bin/sh
# The track plan on a real film: two sound languages, two SubRip tracks,
# an ASS track with its font, three chapters. A small program of the
# test's own (tracks_tool) plans the tracks with the core and runs the
# ffmpeg argument vectors it builds into MKV, MP4 and AVI; ffprobe says
# which streams came out, in which languages, with which flags, titles
# and chapters, and which SubRip files lie beside the AVI.
#   encode_tracks.sh VENNARO-CALC TRACKS-TOOL
tool=$(realpath "$2")
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg python3 python3

# ---- the film -----------------------------------------------------------------
cat > eng.srt << 'EOF'
1
00:00:01,000 --> 00:00:02,500
Hello there

2
00:00:04,000 --> 00:00:05,000
Second line

3
00:00:07,000 --> 00:00:08,000
Third
EOF
cat > deu.srt << 'EOF'
1
00:00:01,500 --> 00:00:03,000
Hallo

2
00:00:06,000 --> 00:00:07,500
Zweite Zeile
EOF
cat > signs.ass << 'EOF'
[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Fixture Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:02.00,0:00:04.00,Default,,0,0,0,,{\b1}Styled{\b0} words
EOF
cat > chapters.txt << 'EOF'
;FFMETADATA1
title=Fixture

[CHAPTER]
TIMEBASE=1/1000
START=0
END=3000
title=One

[CHAPTER]
TIMEBASE=1/1000
START=3000
END=6000
title=Two

[CHAPTER]
TIMEBASE=1/1000
START=6000
END=10000
title=Three
EOF
# Any small file stands in for a font.
printf 'not really a font\n' > font.ttf
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=660:sample_rate=48000 \
    -i eng.srt -i deu.srt -i signs.ass -i chapters.txt -t 10 \
    -map 0:v -map 1:a -map 2:a -map 3 -map 4 -map 5 -map_chapters 6 -map_metadata 6 \
    -c:v libx264 -preset ultrafast -c:a:0 aac -ac:a:0 2 -c:a:1 ac3 -ac:a:1 6 -c:s copy \
    -metadata:s:a:0 language=eng -metadata:s:a:0 title=English -disposition:a:0 default \
    -metadata:s:a:1 language=deu -metadata:s:a:1 title=Deutsch -disposition:a:1 0 \
    -metadata:s:s:0 language=eng -metadata:s:s:1 language=deu -disposition:s:1 forced \
    -metadata:s:s:2 language=eng -metadata:s:s:2 title=Signs \
    -attach font.ttf -metadata:s:t mimetype=application/x-truetype-font film.mkv ||
    { echo "FAIL: the film could not be made"; exit 1; }

# What ffprobe finds: a line a stream (type, codec, language, title, flags), then the chapters.
probe() {
    ffprobe -v error -show_entries stream=codec_type,codec_name:stream_tags=language,title,handler_name,filename,mimetype:stream_disposition=default,forced:chapter_tags=title \
        -of json "file:$1" | python3 -c '
import json, sys
d = json.load(sys.stdin)
for s in d.get("streams", []):
    t = s.get("tags", {}); f = s.get("disposition", {})
    if s["codec_type"] == "data":  # MP4 keeps its chapters in a text track
        continue
    if s["codec_type"] == "attachment":
        print("attachment", t.get("filename"), t.get("mimetype")); continue
    words = [s["codec_type"], s.get("codec_name", "?"), t.get("language", "-")]
    # MP4 keeps a track name as its handler name.
    title = t.get("title") or t.get("handler_name")
    if title and title not in ("VideoHandler", "SoundHandler", "SubtitleHandler"): words.append("title=" + title)
    words += [k for k in ("default", "forced") if f.get(k)]
    print(" ".join(words))
print("chapters:", ",".join(c.get("tags", {}).get("title", "?") for c in d.get("chapters", [])))'
}

# plan NAME CONTAINER AUDIO-MODE AUDIO-TRACKS SUBTITLES: the film made in NAME/film.CONTAINER,
# the tool's lines in NAME.txt.
plan() {
    mkdir "$1"
    "$tool" film ffmpeg ffprobe "$2" "$3" "$4" "$5" film.mkv "$1/film.$2" > "$1.txt" 2> "$1.err" ||
        fail "$1: the tool failed: $(cat "$1.err")"
}
# expect NAME TEXT-FILE-OF-WHAT-PROBE-SAYS
expect_streams() {
    probe "$1" > got.txt
    diff -u "$2" got.txt > diff.txt || fail "$1 holds other streams: $(cat diff.txt)"
}
# The left-out lines the tool printed, as expected (none: an empty file).
expect_left_out() { # NAME TEXT
    grep -E '^(left out|no .* track is in)' "$1.txt" > got.txt
    printf '%s' "$2" | diff -u - got.txt > diff.txt || fail "$1: other left-out lines: $(cat diff.txt)"
}
# The budget's bytes for the file within 1 % of the file's.
expect_budget() { # NAME FILE
    expected=$(sed -n 's/^expected bytes: //p' "$1.txt")
    actual=$(stat -c %s "$2")
    [ -n "$expected" ] && [ $(((expected - actual) * 100 / actual)) -eq 0 ] ||
        fail "$1: the budget expected ${expected:-nothing} bytes, the file has $actual"
}

# ---- MKV keeps everything as it is ----------------------------------------------
plan mkv mkv encode all all
cat > want.txt << 'EOF'
video h264 -
audio aac eng title=English default
audio aac deu title=Deutsch
subtitle subrip eng
subtitle subrip deu forced
subtitle ass eng title=Signs
attachment font.ttf application/x-truetype-font
chapters: One,Two,Three
EOF
expect_streams mkv/film.mkv want.txt
expect_left_out mkv ""
# ffmpeg writes the attached file out, then says it has no output: that is all it is asked.
ffmpeg -v error -dump_attachment:t:0 mkv/font.out -i file:mkv/film.mkv 2> /dev/null
cmp -s font.ttf mkv/font.out || fail "mkv: the font is not the one put in"

# ---- MP4: text as mov_text, no font -----------------------------------------------
plan mp4 mp4 encode all all
cat > want.txt << 'EOF'
video h264 und default
audio aac eng title=English default
audio aac deu title=Deutsch
subtitle mov_text eng default
subtitle mov_text deu forced
subtitle mov_text eng title=Signs
chapters: One,Two,Three
EOF
expect_streams mp4/film.mp4 want.txt
expect_left_out mp4 "left out: 1 attached file (MP4 cannot hold it)
"

# ---- AVI: one audio track, subtitles beside --------------------------------------
plan avi avi encode all all
cat > want.txt << 'EOF'
video mpeg4 -
audio mp3 - title=English
chapters: 
EOF
expect_streams avi/film.avi want.txt
expect_left_out avi "left out: 1 audio track (AVI keeps one: its players play the first)
left out: 3 chapters (AVI cannot hold them)
left out: 1 attached file (AVI cannot hold it)
"
[ "$(ls avi)" = "film.2.eng.srt
film.avi
film.deu.srt
film.eng.srt" ] || fail "avi: other files beside the film: $(ls avi)"
for pair in "eng:Hello there" "deu:Zweite Zeile" "2.eng:Styled"; do
    srt=avi/film.${pair%%:*}.srt
    [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "file:$srt")" = subrip ] ||
        fail "avi: $srt is no SubRip file"
    grep -q "${pair#*:}" "$srt" || fail "avi: $srt does not say '${pair#*:}': $(cat "$srt")"
done
# The subtitles beside the film are in the budget's figure for them.
beside=$(sed -n 's/^beside bytes at most: //p' avi.txt)
[ "$(cat avi/*.srt | wc -c)" -le "${beside:-0}" ] || fail "avi: the files beside take more than the ${beside:-0} bytes reckoned"

# ---- choices: by language and stream number, in the list's order ------------------
plan chosen mkv copy deu 4,eng
cat > want.txt << 'EOF'
video h264 -
audio ac3 deu title=Deutsch
subtitle subrip deu forced
subtitle subrip eng
subtitle ass eng title=Signs
attachment font.ttf application/x-truetype-font
chapters: One,Two,Three
EOF
expect_streams chosen/film.mkv want.txt
expect_left_out chosen "left out: 1 audio track (not chosen)
"

# AVI copies the first track it can hold as it is.
plan avicopy avi copy all none
cat > want.txt << 'EOF'
video mpeg4 -
audio ac3 - title=Deutsch
chapters: 
EOF
expect_streams avicopy/film.avi want.txt
expect_left_out avicopy "left out: 1 AAC audio track (AVI cannot hold it as it is)
left out: 3 subtitle tracks (not chosen)
left out: 3 chapters (AVI cannot hold them)
left out: 1 attached file (AVI cannot hold it)
"
[ "$(ls avicopy)" = film.avi ] || fail "avicopy: files beside the film: $(ls avicopy)"

# ---- the budget: copied streams by their packets, the container's share ------------
plan mkvcopy mkv copy all all
expect_budget mkvcopy mkvcopy/film.mkv
plan mp4copy mp4 copy all all
expect_budget mp4copy mp4copy/film.mp4
expect_budget avicopy avicopy/film.avi
# MP3 keeps its bitrate, so encoded AVI audio is known before it is made.
expect_budget avi avi/film.avi

# ---- a part's own subtitles, timed from its start ---------------------------------
mkdir part
"$tool" beside ffmpeg ffprobe avi encode all eng film.mkv part/film.cd2.avi 3.5 3 > part.txt 2> part.err ||
    fail "part: the tool failed: $(cat part.err)"
[ "$(ls part)" = "film.cd2.2.eng.srt
film.cd2.eng.srt" ] || fail "part: other files: $(ls part)"
srt=part/film.cd2.eng.srt
grep -q "Second line" "$srt" && ! grep -q "Hello there" "$srt" && ! grep -q "Third" "$srt" ||
    fail "part: $srt holds other lines than the part's: $(cat "$srt")"
# 4.0 s into the film is 0.5 s into the part (the film's own clock may start a frame of sound earlier).
start=$(sed -n 's/^\([0-9:,]*\) --> .*/\1/p' "$srt" | head -n 1)
case $start in 00:00:00,4[5-9]? | 00:00:00,5[0-5]?) ;; *) fail "part: its first line starts at $start: $(cat "$srt")" ;; esac

# ---- a stream number the film has not ------------------------------------------
if "$tool" film ffmpeg ffprobe mkv encode 9 all film.mkv bad.mkv > bad.txt 2> bad.err; then
    fail "an audio stream the film has not was taken"
fi
grep -q "stream 9 is no audio track of this film; its audio tracks are 1 and 2" bad.err ||
    fail "the refusal does not name the film's tracks: $(cat bad.err)"
[ ! -e bad.mkv ] || fail "a refused plan made a file"

# ---- vennaro-calc encode keeps them, within the target -------------------------
# What comes out (streams as probe prints them), and the JSON's left_out array.
encode_into() { # NAME OUTPUT TARGET-BYTES OPTIONS...
    name=$1 out=$2 target=$3
    shift 3
    "$calc" encode film.mkv "$out" --target "$target" --crop none --deinterlace off --json "$@" > "$name.json" \
        2> "$name.err" || { fail "encode $name: exit $?: $(cat "$name.err")"; return 1; }
    size=$(stat -c %s "$out")
    [ "$size" -le "$target" ] || fail "encode $name: $size bytes over the target $target"
    probe "$out" > "$name.streams"
    python3 -c 'import json,sys; sys.stdout.write("".join(t + "\n" for t in json.load(open(sys.argv[1]))["left_out"]))' \
        "$name.json" > "$name.left"
}
mkdir -p enc
# The target is far below the streams' own sizes' sum at the default, so each kept stream's bytes must be counted.
if encode_into all-mkv enc/all.mkv 600000; then
    grep -c '^audio' all-mkv.streams | grep -qx 2 || fail "encode mkv: not both audio tracks: $(cat all-mkv.streams)"
    grep -c '^subtitle' all-mkv.streams | grep -qx 3 || fail "encode mkv: not every subtitle: $(cat all-mkv.streams)"
    grep -q '^audio .* deu' all-mkv.streams || fail "encode mkv: no German track: $(cat all-mkv.streams)"
    grep -q '^attachment font.ttf' all-mkv.streams || fail "encode mkv: no font: $(cat all-mkv.streams)"
    grep -qx 'chapters: One,Two,Three' all-mkv.streams || fail "encode mkv: chapters: $(cat all-mkv.streams)"
    [ ! -s all-mkv.left ] || fail "encode mkv: left out: $(cat all-mkv.left)"
fi
if encode_into all-mp4 enc/all.mp4 600000; then
    grep -c '^subtitle mov_text' all-mp4.streams | grep -qx 3 || fail "encode mp4: subtitles: $(cat all-mp4.streams)"
    grep -qx 'chapters: One,Two,Three' all-mp4.streams || fail "encode mp4: chapters: $(cat all-mp4.streams)"
    grep -qx 'left out: 1 attached file (MP4 cannot hold it)' all-mp4.left ||
        fail "encode mp4: the font is not named as left out: $(cat all-mp4.left)"
fi
mkdir -p avienc
if encode_into all-avi avienc/all.avi 600000; then
    grep -c '^audio' all-avi.streams | grep -qx 1 || fail "encode avi: not one audio track: $(cat all-avi.streams)"
    grep -q 'left out: 1 audio track (AVI keeps one' all-avi.left || fail "encode avi: left out: $(cat all-avi.left)"
    grep -q 'subtitle' all-avi.left && fail "encode avi: subtitles left out: $(cat all-avi.left)"
    grep -q 'Left out: ' all-avi.json || fail "encode avi: no Left out line: $(cat all-avi.json)"
    [ "$(ls avienc)" = "all.2.eng.srt
all.avi
all.deu.srt
all.eng.srt" ] || fail "encode avi: other files beside the film: $(ls avienc)"
    grep -q "Hello there" avienc/all.eng.srt || fail "encode avi: all.eng.srt: $(cat avienc/all.eng.srt)"
    # The film and the files beside it share the target.
    [ "$(cat avienc/* | wc -c)" -le 600000 ] || fail "encode avi: film and subtitles take $(cat avienc/* | wc -c) bytes"
    grep -q '"beside":\[{"name":"avienc/all.eng.srt"' all-avi.json || fail "encode avi: no beside files in: $(cat all-avi.json)"
fi
# On two media: each part with its own subtitles, each medium holding its part and them.
mkdir -p aviparts
if "$calc" encode film.mkv aviparts/film.avi --target 2x300000B --crop none --deinterlace off > aviparts.txt 2> aviparts.err; then
    [ "$(ls aviparts | tr '\n' ' ')" = "film.cd1.2.eng.srt film.cd1.avi film.cd1.deu.srt film.cd1.eng.srt film.cd2.2.eng.srt film.cd2.avi film.cd2.deu.srt film.cd2.eng.srt " ] ||
        fail "avi parts: other files: $(ls aviparts)"
    for n in 1 2; do
        [ "$(cat aviparts/film.cd$n.* | wc -c)" -le 300000 ] || fail "avi parts: medium $n holds $(cat aviparts/film.cd$n.* | wc -c) bytes"
    done
    grep -q "Third" aviparts/film.cd1.eng.srt && fail "avi parts: part 1's subtitles run past its end: $(cat aviparts/film.cd1.eng.srt)"
    grep -q "Third" aviparts/film.cd2.eng.srt || fail "avi parts: part 2 lacks its subtitles: $(cat aviparts/film.cd2.eng.srt)"
    grep -q "Hello there" aviparts/film.cd2.eng.srt && fail "avi parts: part 2 holds part 1's subtitles: $(cat aviparts/film.cd2.eng.srt)"
else
    fail "avi parts: exit $?: $(cat aviparts.err)"
fi
# Chosen: German sound only, no subtitles; the rest named as not chosen.
if encode_into deu enc/deu.mkv 600000 --audio-tracks deu --subtitles none; then
    grep '^audio' deu.streams | grep -q ' deu' && [ "$(grep -c '^audio' deu.streams)" = 1 ] ||
        fail "--audio-tracks deu: $(cat deu.streams)"
    ! grep -q '^subtitle' deu.streams || fail "--subtitles none: $(cat deu.streams)"
    grep -qx 'left out: 1 audio track (not chosen)' deu.left && grep -qx 'left out: 3 subtitle tracks (not chosen)' deu.left ||
        fail "--audio-tracks deu --subtitles none: left out: $(cat deu.left)"
fi

# A film on two media: every part keeps every track, the chapters of its stretch timed from its start.
mkdir -p mkvparts
if "$calc" encode film.mkv mkvparts/film.mkv --target 2x400000B --crop none --deinterlace off > mkvparts.txt 2> mkvparts.err; then
    for n in 1 2; do
        part=mkvparts/film.cd$n.mkv
        [ "$(stat -c %s $part)" -le 400000 ] || fail "mkv parts: part $n takes $(stat -c %s $part) bytes"
        probe $part > part$n.streams
        [ "$(grep -c '^audio' part$n.streams)" = 2 ] && [ "$(grep -c '^subtitle' part$n.streams)" = 3 ] &&
            grep -q '^attachment font.ttf' part$n.streams || fail "mkv parts: part $n lacks tracks: $(cat part$n.streams)"
    done
    grep -qx 'chapters: One,Two,Three' part1.streams || fail "mkv parts: part 1's chapters: $(cat part1.streams)"
    # Part 2 begins inside "Three" (6 s to the end) or "Two": its first chapter starts at 0.
    first=$(ffprobe -v error -show_entries chapter=start_time -of csv=p=0 file:mkvparts/film.cd2.mkv | head -n 1)
    case $first in 0.000000 | 0) ;; *) fail "mkv parts: part 2's first chapter starts at ${first:-nothing}" ;; esac
    grep -q 'chapters: .*Three' part2.streams || fail "mkv parts: part 2's chapters: $(cat part2.streams)"
else
    fail "mkv parts: exit $?: $(cat mkvparts.err)"
fi

# Several films: each keeps its own tracks, and the plan names what each leaves out before anything is made.
cp film.mkv second.mkv
"$calc" encode film.mkv second.mkv --plan --target 1200000B --container mp4 --audio-tracks eng,fra --crop none \
    --deinterlace off > setplan.txt 2> setplan.err || fail "set plan: exit $?: $(cat setplan.err)"
for n in 1 2; do
    grep -qx "Film $n leaves out: 1 audio track (not chosen); 1 attached file (MP4 cannot hold it); no audio track is in fra" setplan.txt ||
        fail "set plan: film $n's left out line: $(cat setplan.txt)"
done
# Into AVI, each film's subtitles beside it are measured too, with no target of their own yet.
"$calc" encode film.mkv second.mkv --plan --target 1200000B --container avi --crop none --deinterlace off \
    > aviplan.txt 2> aviplan.err || fail "set plan into AVI: exit $?: $(cat aviplan.err)"
grep -q '^Film 2: ' aviplan.txt || fail "set plan into AVI: $(cat aviplan.txt)"
# MP4 parts: the part's own chapters replace the film's, no second chapter track.
mkdir -p mp4parts
if "$calc" encode film.mkv mp4parts/film.mp4 --target 2x400000B --crop none --deinterlace off > mp4parts.txt 2> mp4parts.err; then
    for n in 1 2; do
        data=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 file:mp4parts/film.cd$n.mp4 | grep -c data)
        [ "$data" -le 1 ] || fail "mp4 parts: part $n has $data chapter tracks"
    done
else
    fail "mp4 parts: exit $?: $(cat mp4parts.err)"
fi
mkdir -p stats && chmod 700 stats
"$calc" analyze film.mkv --container mp4 --audio-tracks deu --stats stats > analyze.txt 2> analyze.err ||
    fail "analyze: exit $?: $(cat analyze.err)"
grep -qx '  Leaves out: 1 audio track (not chosen); 1 attached file (MP4 cannot hold it)' analyze.txt ||
    fail "analyze: what the film leaves out: $(cat analyze.txt)"
mkdir -p setout
if "$calc" encode film.mkv second.mkv --output-dir setout --target 1200000B --container mkv --crop none \
    --deinterlace off --json > set.json 2> set.err; then
    for f in film second; do
        probe setout/$f.mkv > $f.streams
        [ "$(grep -c '^audio' $f.streams)" = 2 ] && [ "$(grep -c '^subtitle' $f.streams)" = 3 ] ||
            fail "set: $f.mkv lacks tracks: $(cat $f.streams)"
    done
    [ "$(cat setout/* | wc -c)" -le 1200000 ] || fail "set: the films take $(cat setout/* | wc -c) bytes"
else
    fail "set: exit $?: $(cat set.err)"
fi

# A language the film lacks keeps its sound, and says so: one untagged track, French asked for.
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 \
    -c:v libx264 -preset ultrafast -c:a aac plain.mkv || fail "the untagged film could not be made"
if "$calc" encode plain.mkv plain-out.mkv --target 1MiB --audio-tracks fra > plain.txt 2> plain.err; then
    [ "$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 file:plain-out.mkv | sort | tr '\n' ' ')" = "audio video " ] ||
        fail "--audio-tracks fra on an untagged film: $(probe plain-out.mkv)"
    grep -qx 'No French audio in this film: all its audio kept' plain.txt ||
        fail "--audio-tracks fra on an untagged film says: $(cat plain.txt)"
else
    fail "--audio-tracks fra on an untagged film: exit $?: $(cat plain.err)"
fi

# ---- fixed bytes counted once, as they come out -----------------------------------
# Each film's kept streams are a large share of its target and cost other
# than a guess makes them: ASS cues with colour tags grow as SubRip beside
# an AVI film, a big attached file leaves the video little more than a
# per cent of the target, and MP4 keeps 10,000 chapter titles once (not
# twice). The video gets what they leave: each encode fits.
python3 -c '
print("[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]")
print("Format: Name, Fontname, Fontsize, PrimaryColour, Bold, Italic, Alignment, MarginL, MarginR, MarginV, Encoding")
print("Style: Default,Sans,20,&H00FFFFFF,0,0,2,10,10,10,1\n\n[Events]")
print("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text")
for i in range(400):
    print("Dialogue: 0,0:00:%05.2f,0:00:%05.2f,Default,,0,0,0,,{\\c&H0000FF&}a{\\c&H00FF00&}b{\\c&HFF0000&}c{\\c&H00FFFF&}d"
          % (i / 100, (i + 1) / 100))
' > colours.ass
python3 -c '
print(";FFMETADATA1")
for i in range(10000):
    print("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=Chapter %05d %s" % (i, i + 1, i + 1, "x" * 86))
' > many.txt
head -c 20000000 /dev/urandom > big.bin
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -i colours.ass -t 4 -c:v libx264 -preset ultrafast \
    -c:s copy colours.mkv &&
    ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -preset ultrafast -attach big.bin \
        -metadata:s:t mimetype=application/octet-stream attached.mkv &&
    ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -i many.txt -t 10 -map 0:v -map_chapters 1 \
        -c:v libx264 -preset ultrafast chapters.mkv || fail "the films with large fixed bytes could not be made"
rm big.bin
while read -r name output target; do
    mkdir "fixed-$name"
    "$calc" encode "$name.mkv" "fixed-$name/$output" --target "${target}B" --crop none --deinterlace off \
        > "fixed-$name.txt" 2>&1 || fail "fixed bytes, $name: exit $?: $(tail -n 3 "fixed-$name.txt")"
    total=$(cat "fixed-$name"/* 2> /dev/null | wc -c)
    [ "$total" -le "$target" ] || fail "fixed bytes, $name: $total bytes over the target $target"
done << 'EOF'
colours film.avi 300000
attached film.mkv 20100000
chapters film.mp4 2000000
EOF
grep -q 'color="#ff0000"' fixed-colours/film.srt || fail "fixed bytes: the colours are not in the SubRip file"
[ "$(ffprobe -v error -show_entries chapter=id -of csv=p=0 file:fixed-chapters/film.mp4 | wc -l)" -eq 10000 ] ||
    fail "fixed bytes: the MP4 does not hold every chapter"
rm -f attached.mkv fixed-attached/film.mkv

finish "The track plan: MKV, MP4 and AVI keep, convert, leave out and put beside as planned; encode keeps them within the target"
