#!/bin/sh
# Several films on one target: a still, a moving and a noisy clip share it
# by what each needs, in one command and through GNU parallel's three
# stages; every file plays, the total fits and fills the target; bad input
# is named.
#   encode_films.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
. "$tests/encode/interrupt.sh"
need ffmpeg ffmpeg ffprobe ffmpeg parallel parallel python3 python3

mkdir films out bin
# The plan's commands call vennaro-calc by name.
ln -s "$calc" bin/vennaro-calc
PATH="$work/bin:$PATH"

# A JSON value: json FILE PYTHON-EXPRESSION-OF-d
json() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }

clip() { # NAME PICTURE
    ffmpeg -v error -y -f lavfi -i "$2" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
        -t 10 -c:v ffv1 -c:a pcm_s16le "films/$1.mkv"
}
clip still "color=c=gray:size=320x240:rate=25"
clip moving "testsrc2=size=320x240:rate=25"
clip noisy "testsrc2=size=320x240:rate=25,noise=alls=30:allf=t"
set -- films/still.mkv films/moving.mkv films/noisy.mkv

# Every file plays to its end; together at most the target and at least 97 % of it.
check_set() { # LABEL TARGET-BYTES FILE...
    label=$1 target=$2
    shift 2
    total=0
    for f; do
        [ -s "$f" ] || { fail "$label: $f was not made"; continue; }
        ffmpeg -v error -i "file:$f" -f null - > decode.txt 2>&1
        [ -s decode.txt ] && fail "$label: $f does not decode cleanly: $(head -n 2 decode.txt)"
        total=$((total + $(stat -c %s "$f")))
    done
    [ "$total" -le "$target" ] || fail "$label: $total bytes, over the target of $target"
    [ "$((total * 100))" -ge "$((target * 97))" ] || fail "$label: $total bytes fill less than 97 % of $target"
}

# ---- one command ------------------------------------------------------------
"$calc" encode "$@" --target 3MB --output-dir out --json > set.json 2> err.txt ||
    fail "one command: exit $?: $(cat err.txt)"
check_set "one command" 3000000 out/still.mkv out/moving.mkv out/noisy.mkv
# By need: per second of film, the noise gets the most and the still the least.
[ "$(json set.json "' '.join(str(f['share_bytes']) for f in d['films'])" |
    awk '{ print ($3 > $2 && $2 > $1) }')" = 1 ] || fail "the shares do not follow the need: $(cat set.json)"
[ "$(json set.json "all(f['kept_first_pass'] for f in d['films'])")" = True ] ||
    fail "the encodes repeated their first pass: $(cat set.json)"

# The plan alone: each film's need, share and bitrate, nothing written.
rm -f out/*
"$calc" encode "$@" --target 3MB --output-dir out --plan > plan.txt 2> err.txt || fail "--plan: exit $?: $(cat err.txt)"
[ "$(grep -c '^Film [123]: .* needs [0-9]* kbps at the common quality; share [0-9]* bytes' plan.txt)" -eq 3 ] ||
    fail "--plan does not show every film: $(cat plan.txt)"
[ -z "$(ls -A out)" ] || fail "--plan wrote $(ls out)"

# ---- the three stages through GNU parallel -----------------------------------
parallel --will-cite -j 2 vennaro-calc analyze {} --stats stats ::: "$@" > analyze.txt 2> err.txt ||
    fail "analyze under parallel: $(cat err.txt)"
[ "$(grep -c '^Measured: ' analyze.txt)" -eq 3 ] || fail "not every film was measured: $(cat analyze.txt)"
vennaro-calc plan stats --target 3MB --output-dir out --commands > commands.txt 2> err.txt || fail "plan: $(cat err.txt)"
[ "$(grep -c "^vennaro-calc encode --target .* --stats $work/stats --make-folder -- $work/films/[a-z]*.mkv $work/out/[a-z]*.mkv\$" commands.txt)" -eq 3 ] ||
    fail "not one encode command per film: $(cat commands.txt)"
parallel --will-cite -j 2 < commands.txt > encode.txt 2> err.txt || fail "the encodes under parallel: $(cat err.txt)"
check_set "parallel" 3000000 out/still.mkv out/moving.mkv out/noisy.mkv
# Each encode took its first pass from the measure: no more than a second pass and one correction.
[ "$(grep -c '^Fits: .* — [12] pass' encode.txt)" -eq 3 ] || fail "the encodes repeated their first pass: $(cat encode.txt)"

# ---- several media: whole films, each disc within its size --------------------
rm -f out/*
"$calc" encode "$@" --target 2x1500kB --output-dir out --json > discs.json 2> err.txt ||
    fail "two media: exit $?: $(cat err.txt)"
json discs.json "'\n'.join('%d %d' % (f['disc'], f['bytes']) for f in d['films'])" |
    awk '{ sum[$1] += $2; n[$1]++ } END { for (k in sum) if (sum[k] > 1500000) bad = 1; exit bad || length(n) != 2 }' ||
    fail "two media: a disc is over 1.5 MB, or not two discs used: $(cat discs.json)"

# ---- bad input ----------------------------------------------------------------
printf 'not a film' > films/broken.mkv
rm -f out/*
"$calc" encode films/broken.mkv "$@" --target 3MB --output-dir out > /dev/null 2> err.txt
code=$?
[ "$code" -eq 2 ] || fail "an unreadable film: exit $code, not 2"
grep -q "broken.mkv" err.txt || fail "the unreadable film is not named: $(cat err.txt)"
[ -z "$(ls -A out)" ] || fail "an unreadable film: $(ls out) written anyway"
"$calc" encode films/broken.mkv films/moving.mkv --target 1MB --output-dir out --skip-unreadable > /dev/null 2> err.txt ||
    fail "--skip-unreadable: exit $?: $(cat err.txt)"
grep -q "broken.mkv.*(left out)" err.txt || fail "--skip-unreadable does not name what it left out: $(cat err.txt)"
[ -s out/moving.mkv ] || fail "--skip-unreadable made no file of the readable film"

ln -s still.mkv films/again.mkv
"$calc" encode films/still.mkv films/again.mkv --target 1MB --output-dir out --force > /dev/null 2> err.txt
[ $? -eq 2 ] && grep -q "given twice" err.txt || fail "the same film twice is not refused: $(cat err.txt)"

mkdir films/other
cp films/moving.mkv films/other/moving.mkv
rm -f out/*
"$calc" encode films/moving.mkv films/other/moving.mkv --target 2MB --output-dir out > /dev/null 2> err.txt ||
    fail "two films of one name: exit $?: $(cat err.txt)"
[ -s out/moving.mkv ] && [ -s "out/moving (2).mkv" ] || fail "two films of one name: $(ls out)"

"$calc" encode "$@" --target 300kB --output-dir out --force > /dev/null 2> err.txt
code=$?
[ "$code" -eq 3 ] || fail "a target smaller than the audio: exit $code, not 3"
grep -q "the audio alone takes about .* of .*: choose a larger target or less audio" err.txt ||
    fail "a target smaller than the audio: $(cat err.txt)"

# Into the films' own folder, in their own container: a film would be written over itself.
"$calc" encode films/still.mkv films/moving.mkv --target 2MB --output-dir films --force > /dev/null 2> err.txt
[ $? -eq 2 ] && grep -q "would be written over its own film" err.txt || fail "a film over itself: $(cat err.txt)"
[ "$(stat -c %s films/still.mkv)" -gt 100000 ] || fail "a film was written over itself"

# Ctrl+C in the last film's second pass: the films made stay, nothing of the one in work.
mkdir stop
interrupt_at '*noisy*"-pass 2"*' no "$calc" encode "$@" --target 3MB --output-dir stop
[ "$code" -eq 130 ] || fail "Ctrl+C: exit $code, not 130: $(cat err.txt)"
[ "$(ls -A stop | tr '\n' ' ')" = "moving.mkv still.mkv " ] || fail "Ctrl+C: the folder holds $(ls -A stop)"

# ---- files beside the films ----------------------------------------------------
# Into AVI each film's subtitles lie beside it, named after it: A.mkv's
# English track and A.eng.mkv's only one would both be A.eng.srt. The
# second film and its file get " (2)", and the report names each file once.
printf '1\n00:00:00,500 --> 00:00:02,000\nHello\n' > hello.srt
printf '1\n00:00:00,500 --> 00:00:02,000\nHallo\n' > hallo.srt
ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -i hello.srt -i hallo.srt -t 3 -map 0:v -map 1 -map 2 \
    -c:v ffv1 -c:s copy -metadata:s:s:0 language=eng -metadata:s:s:1 language=deu films/A.mkv &&
    ffmpeg -v error -y -i films/A.mkv -map 0:v -map 0:s:0 -c copy films/A.eng.mkv ||
    fail "the subtitled films could not be made"
mkdir beside
"$calc" encode films/A.mkv films/A.eng.mkv --container avi --target 1MB --output-dir beside --force --json \
    > beside.json 2> err.txt || fail "files beside: exit $?: $(cat err.txt)"
[ "$(ls beside | tr '\n' '|')" = "A.avi|A.deu.srt|A.eng (2).avi|A.eng (2).srt|A.eng.srt|" ] ||
    fail "files beside: the folder holds $(ls beside)"
grep -q Hallo beside/A.deu.srt && grep -q Hello beside/A.eng.srt && grep -q Hello "beside/A.eng (2).srt" ||
    fail "files beside: a SubRip file lacks its line"
[ "$(json beside.json "' '.join(b['name'] for f in d['films'] for b in f['beside'])")" = \
    "beside/A.eng.srt beside/A.deu.srt beside/A.eng (2).srt" ] || fail "files beside: the report names $(cat beside.json)"

# In a folder that keeps each file for its owner (mode 1777), another user
# cannot replace root's file, --force or not: refused before any pass, for
# a set (its second film's file) as for one film.
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1 && command -v setpriv > /dev/null; then
    chmod 711 "$work"
    mkdir -m 1777 sticky && mkdir -m 777 nobodys && mkdir logged
    cp films/A.eng.mkv films/B.mkv
    echo "root's" > sticky/B.srt
    cp "$calc" nobodys/vennaro-calc
    cat > logged/ffmpeg << EOF
#!/bin/sh
echo "\$*" >> "$work/nobodys/ffmpeg.log"
exec "$(command -v ffmpeg)" "\$@"
EOF
    chmod 755 logged logged/ffmpeg
    ln -s "$(command -v ffprobe)" logged/ffprobe
    as_nobody() {
        rm -f nobodys/ffmpeg.log
        setpriv --reuid=nobody --regid=nogroup --clear-groups env PATH="$work/logged:$PATH" HOME="$work/nobodys" \
            TMPDIR="$work/nobodys" VENNARO_SETTINGS_DIR="$work/nobodys/settings" nobodys/vennaro-calc encode "$@" \
            --container avi --target 1MB --force > /dev/null 2> err.txt
        code=$?
        [ "$code" -eq 2 ] && grep -q "B.srt' is another user's" err.txt ||
            fail "another user's file beside a film: exit $code: $(cat err.txt)"
        ! grep -q -- "-pass" nobodys/ffmpeg.log 2> /dev/null || fail "another user's file: a pass ran before the refusal"
        [ "$(cat sticky/B.srt)" = "root's" ] || fail "another user's file was replaced"
        [ "$(ls sticky)" = B.srt ] || fail "another user's file: the folder holds $(ls sticky)"
    }
    as_nobody films/A.mkv films/B.mkv --output-dir sticky
    as_nobody films/B.mkv sticky/B.avi
else
    echo "note: not root, or no setpriv: another user's file beside a film is not tried"
fi

finish "several films share the target by need and fit it"
