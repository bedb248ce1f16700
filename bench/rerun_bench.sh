#!/usr/bin/env bash
# Times a second identical sort into the same output against the first
# (Release build): the second run finds every file in place and writes
# nothing. Each pair starts with an empty hash cache, as a first sort of a
# collection does; the first run leaves the digests of the sources it read
# and of the files it wrote, so the second reads neither. File sizes are
# log-uniform between the 10th and 90th percentiles of the TOSEC pack's
# (7.5 KB and 330 KB).
#
# Usage: bench/rerun_bench.sh [--files 6200] [--runs 3] [--build DIR] [--work DIR]
#                             [--cli FILE]   (a program built elsewhere, timed as it is)
# Needs: python3, 7z, /usr/bin/time (apt-get install -y time p7zip-full).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
files=6200
runs=3
build="$repo/build-release"
work=""
cli=""

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "rerun_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

work=$(bench_work_folder "$work" tapewright-rerun 2000000)
[ -n "$cli" ] || cli=$(bench_cli "$repo" "$build")

corpus="$work/corpus-$files-tosec-sizes"
if [ ! -f "$corpus/corpus.dat" ]; then
  rm -rf "$corpus"
  python3 "$repo/bench/make_corpus.py" --files "$files" --min-size 7500 --max-size 330000 \
    "$corpus" >/dev/null
fi
# The benchmark's own hash cache and reports, not the user's.
export XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state"
rm -f "$corpus/corpus.db"
"$cli" catalogue build --output "$corpus/corpus.db" "$corpus/corpus.dat" --quiet >/dev/null

settings="$work/settings.json"
bench_settings "$settings"

# seconds RUN: the wall, user and system seconds of one sort into $work/out.
sort_once() {
  local status=0
  (cd "$work/cwd" && /usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
    "$cli" sort --settings "$settings" --input "$corpus/input" --output "$work/out" \
    --catalogue "$corpus/corpus.db" --quiet >"$work/last.log" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "rerun_bench.sh: the sort failed; see $work/last.log" >&2
    exit 1
  fi
  cat "$work/time.txt"
}

echo "files: $files; program: $cli; work folder: $work"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-4s %-22s %-22s %-14s %s\n" run "first wall/CPU s" "second wall/CPU s" "ratio wall/CPU" \
  "second run's summary"
for run in $(seq "$runs"); do
  rm -rf "$work/out" "$work/cwd" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  mkdir -p "$work/cwd"
  read -r first_wall first_user first_sys < <(sort_once)
  read -r second_wall second_user second_sys < <(sort_once)
  summary=$(grep -E "^  (sorted|already in place|unknown, kept):" "$work/last.log" |
    tr -s ' ' | tr '\n' ';')
  python3 - "$run" "$first_wall" "$first_user" "$first_sys" "$second_wall" "$second_user" \
    "$second_sys" "$summary" <<'PY'
import sys
run, fw, fu, fs, sw, su, ss, summary = sys.argv[1:]
fc, sc = float(fu) + float(fs), float(su) + float(ss)
print("%-4s %-22s %-22s %-14s %s" % (run, "%.2f / %.2f" % (float(fw), fc), "%.2f / %.2f" % (float(sw), sc),
      "%.2f / %.2f" % (float(sw) / float(fw), sc / fc), summary))
PY
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
