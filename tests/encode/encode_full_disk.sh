#!/bin/sh
# A disk that fills up during a correction: the try that already fitted
# becomes the film, and nothing else is left. A disk that fills up while
# the film is cut into parts: a write error, and nothing is left. Needs a
# small tmpfs, which only root may mount (skipped, 77, where none can be).
#   encode_full_disk.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg python3 python3 mount mount df coreutils
trap 'umount "$work/disk" "$work/cutdisk" 2> /dev/null; cleanup' EXIT
mkdir disk
# Room for one try at a time: an MPEG-4 ASP encode of moving noise at
# 600 KiB goes 125 %, 71 %, 92 % ... of the target, so the third try, beside
# the second that fitted, finds the disk full.
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=960k tmpfs disk 2> /dev/null; then
    echo "a tmpfs cannot be mounted here; skipping"
    exit 77
fi
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=10,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" -c:v ffv1 -c:a pcm_s16le film.mkv

field() { python3 -c 'import json,sys; v=json.load(open(sys.argv[1])).get(sys.argv[2]); print(v if isinstance(v, str) else json.dumps(v))' out.json "$1"; }

"$calc" encode film.mkv disk/film.avi --target 600KiB --json > out.json 2> err.txt
code=$?
echo "tries: $(field tries); note: $(field note)"
[ "$code" -eq 0 ] || fail "exit $code: $(cat err.txt)"
case "$(field note)" in *"the best try so far was kept"*) ;; *) fail "no correction failed for want of room (the test lost its point)" ;; esac
[ -f disk/film.avi ] && [ "$(stat -c %s disk/film.avi)" -le 614400 ] || fail "the kept try is not the film, or is over"
[ "$(stat -c %s disk/film.avi)" = "$(field bytes)" ] || fail "the film is not the try reported"
[ "$(ls -A disk)" = "film.avi" ] || fail "left on the disk: $(ls -A disk)"
[ -z "$(ls -A tmp)" ] || fail "left in the temporary folder: $(ls -A tmp)"
ffmpeg -v error -i disk/film.avi -f null - 2> decode.txt && [ ! -s decode.txt ] || fail "the kept film does not decode cleanly"

# ---- the disk fills while the film is cut into parts ------------------------
# The film is made, measured and fits two media; as the cut begins, the disk
# fills but for 64 KiB. That is a write error (exit 4, as ffmpeg's other
# failures), said as such: no "does not fit", no note of a film kept, and
# nothing left behind.
mkdir cutdisk fill
mount -t tmpfs -o size=4m tmpfs cutdisk || fail "a second tmpfs cannot be mounted"
real=$(command -v ffmpeg)
cat > fill/ffmpeg <<EOF
#!/bin/sh
case "\$*" in *segment*)
    avail=\$(df --output=avail -B1 "$work/cutdisk" | tail -n 1)
    head -c \$((avail - 65536)) /dev/zero > "$work/cutdisk/filler" ;;
esac
exec "$real" "\$@"
EOF
chmod +x fill/ffmpeg
ln -s "$(command -v ffprobe)" fill/ffprobe
PATH="$work/fill:$PATH" "$calc" encode film.mkv cutdisk/film.avi --target 2x400KiB --json > out.json 2> err.txt
code=$?
[ "$code" -eq 4 ] || fail "cut: exit $code, not 4: $(cat err.txt)"
grep -q "No space left on device" err.txt || fail "cut: the write error is not named: $(cat err.txt)"
[ -f cutdisk/filler ] || fail "cut: the disk was never filled (the test lost its point)"
[ "$(field note)" = null ] || fail "cut: a note says what did not happen: $(field note)"
[ "$(field fits)" = false ] && [ "$(field exit)" = 4 ] || fail "cut: the report says otherwise: $(cat out.json)"
case "$(field lines)" in *"Does not fit"* | *"Fits"*) fail "cut: the result speaks of fitting: $(field lines)" ;; esac
[ "$(ls -A cutdisk)" = "filler" ] || fail "cut: left on the disk: $(ls -A cutdisk)"
[ -z "$(ls -A tmp)" ] || fail "cut: left in the temporary folder: $(ls -A tmp)"
umount cutdisk

finish "a full disk kept the try that fitted, and a full disk while cutting is a write error"
