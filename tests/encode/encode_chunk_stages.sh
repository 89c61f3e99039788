#!/bin/sh
# The chunks' stage commands with the real ffmpeg never lose what is kept:
# a share the chunk cannot take is refused, a command whose ffmpeg fails
# leaves the measure, and the same command run twice at once runs once. A
# chunk copied in from another film's store is made again, never joined.
# A finished encode removes every store of its output's name that no run
# holds, and nothing else beside it.
#   encode_chunk_stages.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg flock util-linux pgrep procps

# The stage commands call vennaro-calc by name.
mkdir bin out elsewhere
ln -s "$calc" bin/vennaro-calc
PATH="$work/bin:$PATH"
# 64 s in two scenes of 32 s: two chunks. No crop to look for, no audio: quick.
film() { # FILE SIZE
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25:duration=32" -f lavfi -i "mandelbrot=size=$2:rate=25" \
        -filter_complex "[1:v]trim=duration=32,setpts=PTS-STARTPTS[m];[0:v][m]concat=n=2:v=1:a=0[v]" \
        -map "[v]" -c:v ffv1 "$1"
}
film a.mkv 160x120
film b.mkv 128x96
calc_a() { vennaro-calc encode a.mkv out/a.mkv --crop none "$@"; }
# What a store keeps of its measures and chunks, file by file (a first
# pass made anew at a share is not a measure).
kept() { (cd "$1" && md5sum m-[0-9][0-9][0-9][0-9].need m-[0-9][0-9][0-9][0-9]-0.* c-* 2> /dev/null); }

calc_a --target 1MB --chunk-commands > measure.txt 2> err.txt || fail "listing, to measure: exit $?: $(cat err.txt)"
sh measure.txt > /dev/null 2> err.txt || fail "measuring: exit $?: $(cat err.txt)"
calc_a --target 1MB --chunk-commands > make.txt 2> err.txt || fail "listing, to make: exit $?: $(cat err.txt)"
[ "$(grep -c -- '--chunk-bytes [1-9]' make.txt)" -eq 2 ] || fail "not two commands to make: $(cat make.txt)"
store=$(find out -maxdepth 1 -name '.a.mkv.vennaro-chunks-*')
measures=$(kept "$store")
[ "$(echo "$measures" | grep -c 'm-000[01]\.need$')" -eq 2 ] || fail "not two measures kept: $(ls -A "$store")"

# ---- shares a chunk cannot take, and a failing ffmpeg -----------------------------
# Each leaves the kept measure as it was and makes nothing. A folder at the
# name the chunk is written under fails ffmpeg itself.
for row in "1125899906842624:2:--chunk-bytes" "200000:4:ffmpeg failed" "1000001:2:--chunk-bytes" \
    "1:2:--chunk-bytes"; do
    bytes=${row%%:*} rest=${row#*:}
    want=${rest%%:*} says=${rest#*:}
    [ "$want" -eq 4 ] && mkdir "$store/c-0000.part.mkv"
    calc_a --target 1MB --chunk 0 --chunk-bytes "$bytes" > /dev/null 2> err.txt
    code=$?
    [ "$code" -eq "$want" ] && grep -q -- "$says" err.txt ||
        fail "--chunk 0 --chunk-bytes $bytes: exit $code, not $want: $(cat err.txt)"
    [ "$(kept "$store")" = "$measures" ] || fail "--chunk 0 --chunk-bytes $bytes: the store now holds $(ls -A "$store")"
    rm -rf "$store/c-0000.part.mkv"
done

# ---- the same command twice at once ------------------------------------------------
# The first is held still while its ffmpeg makes the chunk; the second,
# started then, is refused and removes nothing; the first then ends well.
command=$(grep -- '--chunk 1 ' make.txt)
sh -c "exec $command" > first.txt 2> first.err &
first=$!
held=
for _ in $(seq 3000); do
    held=$(pgrep -P "$first" -f '/(c|m)-0001') && break
    kill -0 "$first" 2> /dev/null || break
    sleep 0.01
done
if [ -z "$held" ]; then
    fail "the first command ended before its ffmpeg could be held: $(cat first.txt first.err)"
else
    kill -STOP $held
    sh -c "$command" > second.txt 2> second.err
    code=$?
    kill -CONT $held
    [ "$code" -eq 2 ] && grep -q "chunk 1 is being measured or made by another run" second.err ||
        fail "the same command twice at once: the second's exit $code: $(cat second.txt second.err)"
fi
wait "$first"
code=$?
[ "$code" -eq 0 ] && grep -q -x "Chunk 1: done" first.txt || fail "the first command: exit $code: $(cat first.err)"
[ -f "$store/c-0001.done" ] || fail "the chunk was not kept: $(ls -A "$store")"
[ "$(kept "$store" | grep 'm-')" = "$(echo "$measures" | grep 'm-')" ] || fail "the measures changed: $(ls -A "$store")"

# ---- a chunk copied in from another film's store -----------------------------------
# Made at this film's share, so that the join would need no correction to take it.
share=$(sed -n 's/.* --chunk 0 --chunk-bytes \([0-9]*\) .*/\1/p' make.txt)
vennaro-calc encode b.mkv out/b.mkv --target 1MB --crop none --chunk-commands > /dev/null 2> err.txt &&
    vennaro-calc encode b.mkv out/b.mkv --target 1MB --crop none --chunk 0 > /dev/null 2> err.txt &&
    vennaro-calc encode b.mkv out/b.mkv --target 1MB --crop none --chunk 0 --chunk-bytes "$share" > /dev/null 2> err.txt ||
    fail "the other film's chunk: exit $?: $(cat err.txt)"
foreign=$(find out -maxdepth 1 -name '.b.mkv.vennaro-chunks-*')
cp -p "$foreign/c-0000.mkv" "$foreign/c-0000.done" "$store/" || fail "no chunk in the other film's store"

# ---- what a finished encode removes beside it -----------------------------------------
# Another target's store, that no run holds, goes with the encode's own.
calc_a --target 900kB --chunk-commands > /dev/null 2> err.txt || fail "another target's listing: exit $?: $(cat err.txt)"
other=$(find out -maxdepth 1 -name '.a.mkv.vennaro-chunks-*' ! -path "$store")
[ -d "$other" ] || fail "another target made no store: $(ls -A out)"
# These stay: a link at a store's name, a store a run holds (locked, as a
# stage holds it), one open to the group, another user's, another film's.
echo "kept elsewhere" > elsewhere/key
chmod 700 elsewhere
ln -s "$work/elsewhere" out/.a.mkv.vennaro-chunks-00000000000000aa
stays="a.mkv $(basename "$foreign") .a.mkv.vennaro-chunks-00000000000000aa"
for name in 00000000000000bb 00000000000000cc 00000000000000dd; do
    mkdir -m 700 "out/.a.mkv.vennaro-chunks-$name"
    echo "a store's file" > "out/.a.mkv.vennaro-chunks-$name/c-0000.mkv"
done
chmod 770 out/.a.mkv.vennaro-chunks-00000000000000cc
stays="$stays .a.mkv.vennaro-chunks-00000000000000bb .a.mkv.vennaro-chunks-00000000000000cc"
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody out/.a.mkv.vennaro-chunks-00000000000000dd
    stays="$stays .a.mkv.vennaro-chunks-00000000000000dd"
else
    rm -r out/.a.mkv.vennaro-chunks-00000000000000dd
fi
flock -s out/.a.mkv.vennaro-chunks-00000000000000bb sleep 600 &
holder=$!
calc_a --target 1MB > join.txt 2> err.txt || fail "the join: exit $?: $(cat err.txt)"
kill "$holder"
wait "$holder" 2> /dev/null
grep -q '^Fits: ' join.txt || fail "the join does not fit: $(cat join.txt)"
# Only chunk 1 is taken as made; the copied chunk 0 was made again, of this film.
grep -q '^Chunks: 2, .*; 1 made by an earlier run' join.txt || fail "the join: $(grep '^Chunks' join.txt)"
picture=$(ffprobe -v error -select_streams v:0 -show_entries frame=width,height -read_intervals '%+#1' -of csv=p=0 \
    "file:out/a.mkv" | head -n 1 | cut -d , -f 1,2)
[ "$picture" = "160,120" ] || fail "the joined film starts with a picture of $picture, not 160,120"
[ "$(ls -A out | sort)" = "$(printf '%s\n' $stays | sort)" ] || fail "beside the film: $(ls -A out | tr '\n' ' ')"
[ "$(cat elsewhere/key)" = "kept elsewhere" ] && [ "$(ls -A elsewhere)" = key ] ||
    fail "the link was followed: elsewhere holds $(ls -A elsewhere)"
for name in 00000000000000bb 00000000000000cc 00000000000000dd; do
    [ ! -d "out/.a.mkv.vennaro-chunks-$name" ] || [ -f "out/.a.mkv.vennaro-chunks-$name/c-0000.mkv" ] ||
        fail ".a.mkv.vennaro-chunks-$name was emptied"
done

finish "stage commands keep what is kept, a copied chunk is made again, and a finished encode removes only unheld stores of its name"
