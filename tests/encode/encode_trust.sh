#!/bin/sh
# Several films where folders and names come from others: film names that
# would be commands, a plan run by GNU parallel and by sh, measures and
# statistics in a folder someone else controls or filled with links,
# damaged and made-up measures, a FIFO, a folder swapped for a link
# between two films, a damaged kept first pass.
#   encode_trust.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg parallel parallel python3 python3 timeout coreutils

mkdir films bin stats
# Another user is let through to the folders the root case shares.
chmod 755 "$work"
# The plan's commands call vennaro-calc by name.
ln -s "$calc" bin/vennaro-calc
PATH="$work/bin:$PATH"


clip() { # NAME [AUDIO-CODEC]
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -c:v ffv1 -c:a "${2:-pcm_s16le}" "films/$1"
}
newline=$(printf 'x\ntouch PWNED #.mkv')
nonutf=$(printf '\377\376.mkv')
clip "$newline"
clip "it's.mkv"
clip '$(touch PWNED2).mkv'
clip "--output-dir=elsewhere.mkv"
clip "a%nb.mkv"
clip "$nonutf"
pwned() { find "$work" / -xdev -maxdepth 3 -name 'PWNED*' 2>/dev/null | head -n 1; }

# ---- film names are never commands --------------------------------------------
vennaro-calc analyze --stats stats -- films/* > analyze.txt 2> err.txt || fail "analyze: exit $?: $(cat err.txt)"
[ "$(grep -c '^Measured: ' analyze.txt)" -eq 6 ] || fail "not every film was measured: $(cat analyze.txt)"
# A name that cannot be one line is named and refused, unless the commands end with NUL.
vennaro-calc plan stats --target 1500kB --output-dir out --commands > commands.txt 2> err.txt
[ $? -eq 2 ] && grep -q "its name cannot be written as one line" err.txt && grep -q 'x\\ntouch PWNED' err.txt ||
    fail "a film's name with a newline is not refused for --commands: $(cat err.txt)"
[ -s commands.txt ] && fail "a refused plan printed commands: $(cat commands.txt)"
vennaro-calc plan stats --target 1500kB --output-dir out --commands --null > commands0 2> err.txt ||
    fail "--null: exit $?: $(cat err.txt)"
[ "$(tr -cd '\0' < commands0 | wc -c)" -eq 6 ] || fail "--null did not write six NUL-ended commands"
# Through GNU parallel; the output folder does not exist yet, as on a fresh machine.
parallel --will-cite -0 -j 2 < commands0 > parallel.txt 2> err.txt || fail "parallel -0: exit $?: $(cat err.txt)"
[ -z "$(pwned)" ] || fail "a film's name ran a command under parallel: $(pwned)"
[ "$(find out -type f -printf . | wc -c)" -eq 6 ] && [ -s "out/$newline" ] && [ -s "out/$nonutf" ] ||
    fail "not every film landed in out: $(ls -A out)"
[ -e elsewhere ] || [ -e /elsewhere ] && fail "a film's name chose another folder"
# Through sh, one line each, without the newline film.
rm -rf stats2 out2
mkdir stats2
cp stats/* stats2/
rm stats2/x_touch_PWNED*
vennaro-calc plan stats2 --target 1300kB --output-dir out2 --commands > commands.txt 2> err.txt ||
    fail "plan for sh: exit $?: $(cat err.txt)"
python3 - commands.txt <<'EOF' || fail "a command failed under sh"
import subprocess, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n'):
    if line and subprocess.run([b'sh', b'-c', line], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit(1)
EOF
[ -z "$(pwned)" ] || fail "a film's name ran a command under sh: $(pwned)"
[ "$(find out2 -type f -printf . | wc -c)" -eq 5 ] || fail "not every film landed in out2: $(ls -A out2)"

# ---- damaged and made-up measures ---------------------------------------------
rm -rf bad && mkdir bad && cp stats/*.measure bad/
good=$(ls bad | head -n 1)
sed 's|^Source=.*|Source=--output-dir=/elsewhere|' "bad/$good" > bad/zz-option.measure
cp "bad/$good" bad/zz-copy.measure
head -c 100 /dev/urandom > bad/zz-random.measure
mkfifo bad/zz-fifo.measure
timeout 60 vennaro-calc plan bad --target 1500kB --json > plan.json 2> err.txt
code=$?
[ "$code" -eq 2 ] || fail "damaged measures: exit $code, not 2: $(cat err.txt)"
for f in zz-option zz-copy zz-random zz-fifo; do
    grep -q "$f.measure" err.txt || fail "the damaged measure $f is not named: $(cat err.txt)"
done
[ "$(field exit plan.json)" = 2 ] && [ -n "$(field error plan.json)" ] || fail "plan --json refusal: $(cat plan.json)"
timeout 60 vennaro-calc plan bad --target 1500kB --output-dir out3 --commands --null --skip-unreadable > cmds 2> err.txt ||
    fail "--skip-unreadable: exit $?: $(cat err.txt)"
[ "$(grep -c '(left out)' err.txt)" -eq 4 ] || fail "--skip-unreadable does not name the four: $(cat err.txt)"
[ "$(tr -cd '\0' < cmds | wc -c)" -eq 6 ] || fail "--skip-unreadable did not plan the six good films"
grep -qa -- '--output-dir=/elsewhere' cmds && fail "a measure's Source became an option"

# A FIFO where a film's measure goes: measured anew, never waited on.
key=$(ls stats | grep '^it_s.*\.measure$')
rm -rf fifo && mkdir fifo && mkfifo "fifo/$key"
timeout 120 vennaro-calc analyze --stats fifo -- "films/it's.mkv" > /dev/null 2> err.txt ||
    fail "analyze with a FIFO for the measure: exit $?: $(cat err.txt)"
[ -f "fifo/$key" ] || fail "the FIFO was not replaced by the measure"
mkfifo "fifo/$key.tmp" && rm "fifo/$key" && mv "fifo/$key.tmp" "fifo/$key"
timeout 120 vennaro-calc encode --target 200kB --stats fifo -- "films/it's.mkv" fifo.mkv > /dev/null 2> err.txt ||
    fail "encode --stats with a FIFO for the measure: exit $?: $(cat err.txt)"

# A kept first pass cut short: set aside, with a note, and the film still fits.
log=$(ls stats | grep '^a_nb.*-0\.log$')
head -c 300 "stats/$log" > cut && cat cut > "stats/$log"
vennaro-calc encode --target 120kB --stats stats --json -- films/a%nb.mkv damaged.mkv > damaged.json 2> err.txt ||
    fail "a damaged kept first pass: exit $?: $(cat err.txt)"
field note damaged.json | grep -q "the kept first pass could not be used" ||
    fail "a damaged kept first pass is not noted: $(cat damaged.json)"

# ---- a folder of someone else's ----------------------------------------------
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1; then
    echo "root's own" > precious
    for owner_mode in "nobody 755" "root 1777" "root 775"; do
        set -- $owner_mode
        rm -rf shared && mkdir shared && chown "$1" shared && chmod "$2" shared
        [ "$2" = 775 ] && chgrp nogroup shared
        for f in $(ls stats | grep '^it_s'); do ln -s "$work/precious" "shared/$f"; done
        vennaro-calc analyze --stats shared -- "films/it's.mkv" > /dev/null 2> err.txt
        code=$?
        [ "$code" -eq 2 ] && grep -q "use a folder of your own" err.txt ||
            fail "a stats folder of $1 with mode $2: exit $code: $(cat err.txt)"
        vennaro-calc encode --target 200kB --stats shared -- "films/it's.mkv" shared.mkv > /dev/null 2> err.txt
        [ $? -eq 2 ] || fail "encode --stats into a folder of $1 with mode $2 was not refused: $(cat err.txt)"
    done
    [ "$(cat precious)" = "root's own" ] || fail "root wrote through links in a folder of someone else's"
    # Root's own folder with old links in it: the links are replaced, never followed.
    rm -rf shared && mkdir shared
    for f in $(ls stats | grep '^it_s'); do ln -s "$work/precious" "shared/$f"; done
    vennaro-calc analyze --stats shared -- "films/it's.mkv" > /dev/null 2> err.txt || fail "analyze over links: $(cat err.txt)"
    [ "$(cat precious)" = "root's own" ] || fail "analyze wrote through a link"
    [ -z "$(find shared -type l)" ] || fail "links are left where the measure went: $(ls -l shared)"

    # ---- another user writes in through an access list, or as the group's own user ----
    # Their measure's film name holds a NUL: read as it is, root's parallel -0
    # would run what follows the NUL as a command of its own.
    need setfacl acl unshare util-linux mount mount
    good=$(ls stats | grep '^it_s.*\.measure$')
    python3 - "stats/$good" "touch $work/PWNED-nul #" planted.measure <<'EOF'
import re, sys
text = open(sys.argv[1], 'rb').read()
open(sys.argv[3], 'wb').write(re.sub(rb'(?m)^Source=.*$', lambda _: b'Source=/aaa\0' + sys.argv[2].encode(), text))
EOF
    chmod 644 planted.measure
    # A user whose own group is root's, seen only by the programs run through as_planter.
    planter=4242
    while getent passwd "$planter" > /dev/null; do planter=$((planter + 1)); done
    { cat /etc/passwd && echo "vennaro-planter:x:$planter:0::/nonexistent:/usr/sbin/nologin"; } > passwd
    as_planter() { unshare --mount --propagation private sh -c 'mount --bind "$0" /etc/passwd && exec "$@"' "$work/passwd" "$@"; }
    # chain FOLDER WHO RUN TAKE-BACK SETPRIV-ARGS...: the other user plants the
    # measure; root's plan refuses the folder, and once root alone can write
    # in it again, names the measure and runs only the good film.
    chain() {
        folder=$1 who=$2 run=$3 take_back=$4
        shift 4
        cp "stats/$good" "$folder/"
        setpriv "$@" --clear-groups sh -c 'cat planted.measure > "$0/zz-planted.measure"' "$folder" ||
            fail "$folder: the other user could not write into the folder"
        $run vennaro-calc plan "$folder" --target 1500kB --output-dir "out-$folder" --commands --null > cmds 2> err.txt
        code=$?
        parallel --will-cite -0 -j 2 < cmds > /dev/null 2>&1
        [ -z "$(pwned)" ] || fail "$folder: the planted measure ran a command as root"
        [ "$code" -eq 2 ] && grep -q "^vennaro-calc: '$folder' can be written into by $who; use a folder of your own$" err.txt ||
            fail "$folder: not refused, though $who can write into it: exit $code: $(cat err.txt)"
        $run vennaro-calc analyze --stats "$folder" -- "films/it's.mkv" > /dev/null 2> err.txt
        [ $? -eq 2 ] && grep -q "can be written into by $who" err.txt || fail "$folder: analyze --stats: $(cat err.txt)"
        $take_back "$folder"
        vennaro-calc plan "$folder" --target 1500kB --output-dir "out-$folder" --commands --null > cmds 2> err.txt
        code=$?
        [ "$code" -eq 2 ] && grep -q "'$folder/zz-planted.measure': Source holds a control byte" err.txt ||
            fail "$folder: the planted measure is not named: exit $code: $(cat err.txt)"
        vennaro-calc plan "$folder" --target 1500kB --output-dir "out-$folder" --commands --null --skip-unreadable \
            > cmds 2> err.txt || fail "$folder: --skip-unreadable: exit $?: $(cat err.txt)"
        parallel --will-cite -0 -j 2 < cmds > /dev/null 2> err.txt || fail "$folder: parallel -0: $(cat err.txt)"
        [ -z "$(pwned)" ] || fail "$folder: the planted measure ran a command as root"
        [ "$(ls "out-$folder")" = "it's.mkv" ] || fail "$folder: the good film was not made: $(ls -A "out-$folder")"
    }
    mkdir -m 700 acl
    if setfacl -m u:nobody:rwx acl 2> err.txt; then
        chain acl "the user nobody, through its access list" env "setfacl -b" --reuid=nobody --regid=nogroup
    else
        fail "setfacl: $(cat err.txt)"
    fi
    mkdir -m 770 group
    if as_planter true 2> err.txt; then
        chain group "the group root, the group of the user vennaro-planter" as_planter "chmod 700" \
            --reuid="$planter" --regid=0
    else
        echo "note: no private mount namespace ($(cat err.txt)), the folder of root's group is not tried"
    fi
else
    echo "note: not root, the other user's folder is not tried"
fi

# ---- every film's choices before any pass ------------------------------------
clip aac.mkv aac
mkdir logged
cat > logged/ffmpeg <<EOF
#!/bin/sh
echo "\$*" >> "$work/ffmpeg.log"
exec "$(command -v ffmpeg)" "\$@"
EOF
chmod +x logged/ffmpeg
ln -s "$(command -v ffprobe)" logged/ffprobe
rm -f ffmpeg.log
PATH="$work/logged:$PATH" vennaro-calc encode --target 2MB --output-dir copied --container mp4 --audio copy \
    -- films/aac.mkv "films/it's.mkv" > /dev/null 2> err.txt
code=$?
[ "$code" -eq 2 ] && grep -q "it's.mkv.*MP4 cannot hold" err.txt || fail "audio MP4 cannot hold: exit $code: $(cat err.txt)"
[ -e ffmpeg.log ] && fail "a pass ran before the second film was refused: $(cat ffmpeg.log)"

# ---- the output folder swapped for a link between films ------------------------
mkdir swap elsewhere
cat > logged/ffmpeg <<EOF
#!/bin/sh
case "\$*" in *b2.mkv*"-pass 2"*)
    [ -e "$work/swapped" ] || { mv "$work/swap" "$work/swap.real" && ln -s "$work/elsewhere" "$work/swap"; touch "$work/swapped"; } ;;
esac
exec "$(command -v ffmpeg)" "\$@"
EOF
for f in b1 b2 b3; do cp films/aac.mkv "films/$f.mkv"; done
PATH="$work/logged:$PATH" vennaro-calc encode --target 1MB --output-dir swap -- films/b1.mkv films/b2.mkv films/b3.mkv \
    > swap.txt 2> err.txt || fail "the swapped folder: exit $?: $(cat err.txt)"
[ -e swapped ] || fail "the folder was never swapped"
[ -z "$(ls -A elsewhere)" ] || fail "a film went through the swapped-in link: $(ls -A elsewhere)"
[ "$(ls swap.real | tr '\n' ' ')" = "b1.mkv b2.mkv b3.mkv " ] || fail "the folder holds $(ls -A swap.real)"

finish "names, measures and folders from others are handled safely"
