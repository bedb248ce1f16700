#!/usr/bin/env bash
# Sorts a messy folder of real Spectrum files with the default settings and
# prints, by outcome, how many files were known by their content, by their
# TOSEC-style name only, or not at all, and whether any output bears a name
# the catalogue gives to other content (that count must be 0), or a file of
# unknown content under a bare name was matched to a game (must be 0 too).
#
# The folder: the real files of shared/data/real-files.tar.xz, with files made
# here by zmakebas and pasmo (Debian packages: apt-get install zmakebas
# pasmo) under bare names ("hello.tap", a dozen "loader.tap"), under names the
# catalogue gives to other content, and copies of catalogued real files under
# bare names, loose and zipped. Needs python3, zip and sqlite3's python module.
# Not part of CI; the figures depend on the set of real files.
#
# Usage: bench/name_outcomes.sh [CATALOGUE] [WORK_FOLDER]
#   CATALOGUE    the full catalogue (default: build-release/tapewright.db,
#                which a Release build makes)
#   TAPEWRIGHT_CLI=path  the program to run (default: built in build-release)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
catalogue=$(realpath "${1:-$repo/build-release/tapewright.db}")
real_files=${REAL_FILES:-$repo/../shared/data/real-files.tar.xz}
[ -f "$catalogue" ] || { echo "no catalogue at $catalogue" >&2; exit 2; }
[ -f "$real_files" ] || { echo "no real files at $real_files (set REAL_FILES)" >&2; exit 2; }
for tool in zmakebas pasmo zip python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
cli=${TAPEWRIGHT_CLI:-$(bench_cli "$repo" "$repo/build-release")}
work=$(bench_work_folder "${2:-}" tapewright-name-outcomes 400000)
rm -rf "$work/in" "$work/out" "$work/made"
mkdir -p "$work/in" "$work/made"
tar -xJf "$real_files" -C "$work/in"
rm -f "$work/in/real-files/origins.tsv"
made=$work/in/made

basic() {  # basic FILE TEXT: a BASIC program saved as a tape
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$work/made/prog.bas"
  zmakebas -a 10 -n prog -o "$1" "$work/made/prog.bas"
}
machine_code() {  # machine_code FILE NUMBER: a few bytes of code as a tape
  mkdir -p "$(dirname "$1")"
  printf ' org 32768\n ld a,%d\n out (254),a\n ret\n end\n' "$(($2 % 256))" >"$work/made/prog.asm"
  pasmo --tap "$work/made/prog.asm" "$1" >/dev/null
}

basic "$made/hello.tap" '10 PRINT "HELLO"'
basic "$made/maze.tap" '10 FOR i=1 TO 10: PRINT "#   #": NEXT i'
basic "$made/demo.tap" '10 BORDER 1: PAUSE 0'
machine_code "$made/3d.tap" 3
for i in $(seq 1 12); do basic "$made/tape$i/loader.tap" "10 LOAD \"\"CODE $((24000 + i))"; done
# Names the catalogue gives to other content, one of them with a further-dump
# mark, and a catalogued title spelled otherwise.
python3 - "$catalogue" >"$work/made/names.txt" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT tosec_path FROM game_file WHERE format='tap' AND tosec_path NOT LIKE '%[a%' "
                  "ORDER BY tosec_path LIMIT 8 OFFSET 700").fetchall()
names = [r[0].replace('\\', '/').split('/')[-1] for r in rows]
names.append(names[0][:-4] + '[a].tap')
title = names[1].split(' (')[0]
names.append(title.lower() + ' (19xx)(-).tap')
print('\n'.join(names))
PY
number=0
while IFS= read -r name; do
  number=$((number + 1))
  machine_code "$made/named/$name" "$number"
done <"$work/made/names.txt"
# Catalogued real files under bare names, loose and zipped.
python3 - "$catalogue" "$work/in/real-files" "$made" <<'PY'
import hashlib, os, shutil, sqlite3, sys, zipfile
known = {r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT md5 FROM game_file")}
found = []
for folder, _, files in sorted(os.walk(sys.argv[2])):
    for name in sorted(files):
        path = os.path.join(folder, name)
        with open(path, 'rb') as f:
            if hashlib.md5(f.read()).hexdigest() in known:
                found.append(path)
os.makedirs(os.path.join(sys.argv[3], 'renamed'), exist_ok=True)
for i, path in enumerate(found[:6]):
    shutil.copy(path, os.path.join(sys.argv[3], 'renamed', 'game%d%s' % (i, os.path.splitext(path)[1])))
with zipfile.ZipFile(os.path.join(sys.argv[3], 'renamed', 'pack.zip'), 'w') as pack:
    for i, path in enumerate(found[6:10]):
        pack.write(path, 'file%d%s' % (i, os.path.splitext(path)[1]))
PY

# How each file is known, as identify says it.
find "$work/in" -type f -print0 | sort -z \
  | (cd "$work" && xargs -0 "$cli" identify --catalogue "$catalogue" 2>/dev/null) \
  >"$work/identified.tsv"
# The sort with the default settings.
(cd "$work/made" && "$cli" sort --quiet --input "$work/in" --output "$work/out" \
  --catalogue "$catalogue" >"$work/sort.txt" 2>&1) || true

python3 - "$catalogue" "$work" <<'PY'
import collections, hashlib, os, re, sqlite3, sys
catalogue, work = sys.argv[1], sys.argv[2]
ways = collections.Counter()
bare_name_matches = []
tosec_style = re.compile(r'^[^(]*\S[^(]*\((?:demo\) ?\()?[12][90][x0-9][x0-9](-[x01][x0-9](-[x0-3][x0-9])?)?\)')
for line in open(os.path.join(work, 'identified.tsv'), encoding='utf-8'):
    fields = line.rstrip('\n').split('\t')
    if len(fields) != 4:
        continue
    ways[fields[0]] += 1
    if fields[0] == 'name' and not tosec_style.match(os.path.basename(fields[3])):
        bare_name_matches.append(fields[3])
names = collections.defaultdict(set)
for path, md5 in sqlite3.connect(catalogue).execute("SELECT tosec_path, md5 FROM game_file"):
    names[path.replace('\\', '/').split('/')[-1].lower()].add(md5)
outputs = wrong = 0
for folder, _, files in os.walk(os.path.join(work, 'out')):
    for name in files:
        if name.endswith('.pok'):
            continue
        outputs += 1
        md5s = names.get(name.lower())
        if md5s is not None:
            with open(os.path.join(folder, name), 'rb') as f:
                if hashlib.md5(f.read()).hexdigest() not in md5s:
                    wrong += 1
                    print('  other content under a catalogue name:', os.path.join(folder, name))
for path in bare_name_matches:
    print('  bare name matched to a game:', path)
total = sum(ways.values())
print('files and members examined:        %6d' % total)
print('known by content (md5 %d, crc32 %d): %6d' % (ways['md5'], ways['crc32'], ways['md5'] + ways['crc32']))
print('known by TOSEC-style name only:    %6d' % ways['name'])
print('unknown:                           %6d' % ways['none'])
print('files in the output:               %6d' % outputs)
print('outputs under a catalogue name of other content: %d' % wrong)
print('bare names matched to a game:                    %d' % len(bare_name_matches))
PY
sed -n '/^Files sorted/,$p' "$work/sort.txt"
