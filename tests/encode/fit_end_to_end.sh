#!/bin/sh
# Encodes a synthetic clip with the ffmpeg commands `vennaro-calc fit` prints
# and checks the container model and the promise that the file fits.
#   fit_end_to_end.sh VENNARO-CALC
#
# The clip: 60 s of testsrc2 at 240x160, 25 fps, with moving noise so the
# encoder has to spend the bits it is given (very easy content saturates and
# overshoots), and a 440 Hz tone; stored losslessly in NUT, so every encode
# starts from the same exact frames and timestamps. Targets of 4 and 10 MB
# put MPEG-4 and H.264 at roughly 410 and 1250 kbps; at the lower one
# MPEG-4 ASP overshoots the rate it is asked for.
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg awk mawk

ffmpeg -v error -y -f lavfi -i "testsrc2=size=240x160:rate=25:duration=60,noise=alls=30:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -c:v ffv1 -c:a pcm_s16le -ac 2 clip.nut

packets() { ffprobe -v error -select_streams "$2" -show_entries packet=size -of csv=p=0 "file:$1" | awk '{ s += $1 } END { print s + 0 }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.2f", (a / b - 1) * 100 }'; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

printf '%-9s %8s %10s %10s %10s %9s %10s %10s %8s\n' container target plain_kbps fit_kbps file_bytes error \
    overhead predicted encoder
for container in avi mkv mp4; do
    for mb in 4 10; do
        target=$((mb * 1048576))
        # A name ffmpeg would take for an option and a protocol, were it not told.
        out="-out:$mb.$container"
        "$calc" fit --container "$container" --minutes 1 --size "$mb" --ffmpeg clip.nut "$out" > fit.txt
        fit_kbps=$(sed -n '1s/ kbps$//p' fit.txt)
        predicted=$(sed -n 's/^Container Overhead: \([0-9]*\) bytes$/\1/p' fit.txt)
        plain_kbps=$("$calc" bitrate --minutes 1 --size "$mb" | sed -n '1s/ kbps$//p')
        [ -n "$fit_kbps" ] && [ -n "$predicted" ] || { fail "$container $mb MB: no fit from vennaro-calc"; continue; }
        tail -n 4 fit.txt > encode.sh
        sh -e encode.sh >/dev/null 2>&1 || { fail "$container $mb MB: ffmpeg failed"; continue; }

        file=$(stat -c %s -- "$out")
        video=$(packets "$out" v:0)
        audio=$(packets "$out" a:0)
        overhead=$((file - video - audio))
        encoder=$(percent "$((video * 8 / 60))" "$((fit_kbps * 1000))")
        error=$(percent "$file" "$target")
        printf '%-9s %8s %10s %10s %10s %8s%% %10s %10s %7s%%\n' "$container" "${mb}MB" "$plain_kbps" "$fit_kbps" \
            "$file" "$error" "$overhead" "$predicted" "$encoder"

        # The model: never below the container's real bytes, and not far above
        # (AVI's reckons a byte of padding for every MP3 frame, which at
        # 128 kbps few need).
        case $container in
            mp4) allowed=$((file * 3 / 1000)) ;;
            avi) allowed=$((2048 + audio / 400)) ;;
            *) allowed=2048 ;;
        esac
        [ "$overhead" -le "$predicted" ] && [ $((predicted - overhead)) -le "$allowed" ] ||
            fail "$container $mb MB: overhead $overhead, predicted $predicted"

        # The promise: the file fits, and fills the target but for what the
        # encoder's own miss and the rounding down leave.
        [ "$file" -le "$target" ] || fail "$container $mb MB: the file is $file bytes, over the target of $target"
        within "$error" -3 0 || fail "$container $mb MB: the file is $error% off the target"
    done
done

# The pass logs went to a temporary folder, which is gone: nothing but the
# clip, the outputs and this script's own files is left here.
leftovers=$(ls -A | grep -v -e '^clip.nut$' -e '^-out:' -e '^fit.txt$' -e '^encode.sh$' -e '^tmp$' || true)
[ -z "$leftovers" ] || fail "left behind: $leftovers"

# At the plain bitrate, which forgets the container, AVI misses the target.
"$calc" fit --container avi --minutes 1 --size 10 --ffmpeg clip.nut plain.avi > fit.txt
fit_bits=$(($(sed -n '1s/ kbps$//p' fit.txt) * 1000))
plain_kbps=$("$calc" bitrate --minutes 1 --size 10 | sed -n '1s/ kbps$//p')
tail -n 4 fit.txt | sed "s/-b:v $fit_bits /-b:v $((plain_kbps * 1000)) /" > encode.sh
if sh -e encode.sh >/dev/null 2>&1; then
    file=$(stat -c %s plain.avi)
    echo "avi at the plain $plain_kbps kbps: $file bytes, $(percent "$file" 10485760)% of the 10 MB target"
    [ "$file" -gt 10485760 ] || fail "the plain bitrate did not overshoot the AVI target"
else
    fail "ffmpeg failed at the plain bitrate"
fi

finish "every file fits its target"
