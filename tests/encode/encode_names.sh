#!/bin/sh
# Names from outside on every line vennaro-calc prints and in its JSON: a
# film named with a terminal's escape (one that sets the window's title, a
# bell) and bytes that are not UTF-8 shows escaped on each kind of line -
# parts, subtitles beside, the films of a set, messages, the progress line -
# and its JSON gives back the exact bytes of every file. An encode's JSON
# has the same fields whether it fits or is refused.
#   encode_names.sh VENNARO-CALC
. "$(dirname "$0")/prologue.sh"
need ffmpeg ffmpeg ffprobe ffmpeg python3 python3 script bsdutils

# The name, and how every line shows it.
name=$(printf '\033]0;owned\007 M\374sik')
shown='\x1b]0;owned\x07 M\xfcsik'
export name shown

printf '1\n00:00:01,000 --> 00:00:03,000\nHello\n' > sub.srt
ffmpeg -v error -y -f lavfi -i "testsrc2=size=240x160:rate=25:duration=6,noise=alls=20:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" -i sub.srt \
    -map 0:v -map 1:a -map 2 -c:v ffv1 -c:a pcm_s16le -c:s srt "$name.mkv" ||
    { echo "FAIL: the film could not be made"; exit 1; }
# A still beside it needs less: the noisy film is the one cut in a set.
ffmpeg -v error -y -f lavfi -i "color=c=gray:size=240x160:rate=25:duration=6" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" -i sub.srt \
    -map 0:v -map 1:a -map 2 -c:v ffv1 -c:a pcm_s16le -c:s srt plain.mkv
mkdir out set

# checks JSON LABEL OUTPUT KIND...: every line holds no control character,
# and a line of each KIND shows the name escaped; OUTPUT is given back
# exactly, and every other file named in the JSON is there under the exact
# bytes its *_hex field gives.
checks() {
    python3 - "$@" << 'EOF' || fail "$2: $(cat why.txt)"
import json, os, sys
d = json.load(open(sys.argv[1]))
shown, why = os.environ["shown"], []
for line in d["lines"]:
    if any(ord(c) < 32 or 0x7f <= ord(c) < 0xa0 or c == "\ufffd" for c in line):
        why.append("a line holds a control character or U+FFFD: %r" % line)
out = os.fsencode(sys.argv[3])
if (bytes.fromhex(d["output_hex"]) if "output_hex" in d else os.fsencode(d["output"])) != out:
    why.append("the output is given as %r" % d.get("output_hex", d["output"]))
for kind in sys.argv[4:]:
    if not any(line.lstrip().startswith(kind) and shown in line for line in d["lines"]):
        why.append("no %r line shows %r: %r" % (kind, shown, d["lines"]))
def files(o):
    if isinstance(o, dict):
        for k, v in o.items():
            if k == "output_hex" and o.get("parts"):
                continue  # a film made as parts: they are the files
            if k.endswith("_hex"):
                yield k, bytes.fromhex(v)
            else:
                yield from files(v)
    elif isinstance(o, list):
        for v in o:
            yield from files(v)
named = list(files({k: v for k, v in d.items() if k != "output_hex"}))
for k, path in named:
    if not os.path.exists(path):
        why.append("%s %r is no file" % (k, path))
if not named:
    why.append("no name is given as its bytes")
open("why.txt", "w").write("; ".join(why))
sys.exit(1 if why else 0)
EOF
}
# fields A B LABEL: the two objects (and their films') have the same fields,
# but for the exact bytes of names that are not UTF-8.
fields() {
    python3 - "$@" << 'EOF' || fail "$3: $(cat why.txt)"
import json, sys
def plain(o):
    if isinstance(o, dict):
        return {k: plain(v) for k, v in o.items() if not k.endswith("_hex")}
    return [plain(v) for v in o] if isinstance(o, list) else o
a, b = (plain(json.load(open(f))) for f in sys.argv[1:3])
why = []
if sorted(a) != sorted(b):
    why.append("only in the first: %s; only in the second: %s" % (sorted(set(a) - set(b)), sorted(set(b) - set(a))))
for k in ("films", "left_out"):
    if isinstance(a.get(k), list) and isinstance(b.get(k), list) and a[k] and b[k] and isinstance(a[k][0], dict):
        if sorted(a[k][0]) != sorted(b[k][0]):
            why.append("%s differ: %s against %s" % (k, sorted(a[k][0]), sorted(b[k][0])))
open("why.txt", "w").write("; ".join(why))
sys.exit(1 if why else 0)
EOF
}
no_controls() { # FILE LABEL: the text holds no escape or bell, and names the film escaped
    python3 -c 'import os,sys; t = open(sys.argv[1], "rb").read(); sys.exit(b"\x1b" in t or b"\x07" in t or os.environ["shown"].encode() not in t)' "$1" ||
        fail "$2: the name is not escaped: $(cat -v "$1")"
}

# ---- one film on two media, its subtitles beside -------------------------------
"$calc" encode "$name.mkv" "out/$name.avi" --target 2x120KiB --audio-kbps 32 --json > one.json 2> one.err ||
    fail "one film: exit $?: $(cat -v one.err)"
checks one.json "one film" "out/$name.avi" "Part 1:" "Part 2:" "Beside:"
# A message names it escaped too.
"$calc" encode "$name.mkv" "out/$name.avi" --target 2x120KiB > /dev/null 2> again.err
[ $? -eq 2 ] || fail "an existing part was not refused: $(cat -v again.err)"
no_controls again.err "the refusal of an existing part"

# ---- a set: one film cut over two of three media, subtitles beside ---------------
# Under a terminal, for the progress line.
script -qec "\"$calc\" encode \"\$name.mkv\" plain.mkv --target 3x120KiB --audio-kbps 32 --container avi --output-dir set --json > set.json" /dev/null > terminal.txt 2>&1 ||
    fail "the set: exit $?: $(cat -v terminal.txt)"
grep -q "Film 1 of 2" terminal.txt || fail "the set showed no progress line (the test lost its point)"
no_controls terminal.txt "the progress line"
checks set.json "the set" set "Film " "Part " "Beside:"

# ---- the same fields whether it fits or not ------------------------------------
"$calc" encode plain.mkv out/refused.avi --target 2x120KiB --bogus --json > refused-options.json 2> /dev/null
"$calc" encode plain.mkv out/refused.avi --target 2x1KiB --json > refused-small.json 2> /dev/null
[ "$(field exit refused-small.json)" = 3 ] || fail "2x1KiB did not end with exit 3: $(cat refused-small.json)"
[ "$(field bytes refused-small.json)" = null ] || fail "a refusal without a try reports bytes: $(cat refused-small.json)"
fields one.json refused-options.json "a refused command line"
fields one.json refused-small.json "a refused plan"
"$calc" encode plain.mkv --target 3x120KiB --output-dir set2 --bogus --json > set-options.json 2> /dev/null
"$calc" encode plain.mkv --target 2x1KiB --output-dir set2 --json > set-small.json 2> /dev/null
fields set.json set-options.json "a refused set's command line"
fields set.json set-small.json "a refused set"
"$calc" encode plain.mkv --target 300KiB --plan --json > plan.json 2> /dev/null || fail "the plan: $(cat plan.json)"
"$calc" encode plain.mkv --target 1KiB --plan --json > plan-small.json 2> /dev/null
"$calc" encode plain.mkv --target 300KiB --plan --bogus --json > plan-options.json 2> /dev/null
fields plan.json plan-small.json "a refused plan"
fields plan.json plan-options.json "a refused plan's command line"

finish "every name showed escaped and gave back its bytes"
