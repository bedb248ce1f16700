#!/usr/bin/env bash
# Times `tapewright-cli sort` (Release build) against standard tools doing the
# same irreducible work on the same corpus:
#   plain files  md5sum of every file, then cp -r of the tree
#   zip members  unzip of every archive
#   7z members   7z x of every archive
# at each corpus size, with the corpus's own catalogue; then the load of the
# shipped catalogue and the peak memory of a sort with it loaded.
#
# Usage: bench/run_bench.sh [--sizes "2000 20000"] [--runs 3] [--work DIR]
#                           [--build DIR] [--shipped DB] [--results FILE]
# Needs: python3, 7z, zip/unzip, md5sum, /usr/bin/time
#        (apt-get install -y time p7zip-full unzip).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
sizes="2000 20000"
runs=3
work=""
build="$repo/build-release"
shipped=""
results=""

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --shipped) shipped=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "run_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in python3 7z unzip md5sum /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run_bench.sh: $tool is missing" >&2; exit 1; }
done

# The largest corpus and one output tree need about 1.5 GB.
work=$(bench_work_folder "$work" tapewright-bench 4000000)
cli=$(bench_cli "$repo" "$build")
if [ -z "$shipped" ]; then
  shipped=$(find "$build" -name tapewright.db -not -path '*/CMakeFiles/*' | head -n 1)
fi

raw="$work/raw.tsv"
: >"$raw"
scratch="$work/cwd"  # working folder of the sort: its "_temp" and "logs"
out="$work/out"
settings="$work/settings.json"
# Every sort starts with an empty hash cache of its own, as a first sort of a
# collection does: the baselines read every file, and so does the sort.
hash_cache="$work/xdg-cache"
export XDG_CACHE_HOME="$hash_cache"
bench_settings "$settings"

loadavg() { cut -d' ' -f1 /proc/loadavg; }

# measure LABEL N COMMAND...: one timed run with a fresh output folder.
measure() {
  local label=$1 n=$2
  shift 2
  rm -rf "$out" "$scratch" "$hash_cache"
  mkdir -p "$out" "$scratch"
  local before after timing="$work/time.txt"
  before=$(loadavg)
  # The sort exits with 3 when it skipped files; it still sorted the rest.
  local status=0
  (cd "$scratch" && /usr/bin/time -v -o "$timing" "$@" >"$work/last.log" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "run_bench.sh: $label failed; see $work/last.log" >&2
    tail -n 20 "$work/last.log" >&2
    exit 1
  fi
  after=$(loadavg)
  local outputs
  outputs=$(find "$out" -type f -not -path '*/logs/*' -not -name '*.pok' | wc -l)
  python3 - "$timing" "$label" "$n" "$before" "$after" "$outputs" >>"$raw" <<'EOF'
import sys
fields = {}
for line in open(sys.argv[1]):
    key, _, value = line.strip().rpartition(": ")
    fields[key] = value
wall = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
seconds = sum(float(part) * 60 ** index for index, part in enumerate(reversed(wall)))
print("\t".join([sys.argv[2], sys.argv[3], "%.3f" % seconds, fields["User time (seconds)"],
                 fields["System time (seconds)"], fields["Maximum resident set size (kbytes)"],
                 sys.argv[4], sys.argv[5], sys.argv[6]]))
EOF
  tail -n 1 "$raw" | awk -F'\t' '{printf "  %-22s N=%-6s wall %6.2fs  cpu %6.2fs  rss %7d KB  load %s  outputs %s\n", $1, $2, $3, $4+$5, $6, $7, $9}'
}

# sort_cmd CATALOGUE INPUT...: sets `cmd` to the sort's command line.
sort_cmd() {
  local catalogue=$1
  shift
  cmd=("$cli" sort --settings "$settings")
  for input in "$@"; do cmd+=(--input "$input"); done
  cmd+=(--output "$out/sorted" --catalogue "$catalogue" --quiet)
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2/1048576}' /proc/meminfo); work folder $work"
echo "program: $cli"
echo "shipped catalogue: ${shipped:-none found}"

for n in $sizes; do
  corpus="$work/corpus-$n"
  if [ ! -f "$corpus/manifest.json" ] ||
    [ "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["files"])' "$corpus/manifest.json")" != "$n" ]; then
    rm -rf "$corpus"
    echo "making corpus of $n files in $corpus"
    python3 "$repo/bench/make_corpus.py" --files "$n" "$corpus" >/dev/null
  fi
  rm -f "$corpus/corpus.db"
  "$cli" catalogue build --output "$corpus/corpus.db" "$corpus/corpus.dat" >"$work/catalogue.log" 2>&1 || {
    echo "run_bench.sh: catalogue build failed; see $work/catalogue.log" >&2
    exit 1
  }
  in="$corpus/input"
  # Warm the page cache so that every run reads from memory.
  tar -cf - -C "$in" . | cat >/dev/null
  echo "N=$n"
  for run in $(seq "$runs"); do
    measure baseline-plain "$n" sh -c "cd '$in' && find plain -type f -print0 | xargs -0 md5sum >/dev/null && cp -r plain '$out/'"
    sort_cmd "$corpus/corpus.db" "$in/plain"
    measure sort-plain "$n" "${cmd[@]}"
    measure baseline-zip "$n" sh -c "find '$in/zip' -type f -name '*.zip' -print0 | xargs -0 -I{} unzip -qq -o {} -d '$out/zip'"
    sort_cmd "$corpus/corpus.db" "$in/zip"
    measure sort-zip "$n" "${cmd[@]}"
    measure baseline-7z "$n" sh -c "find '$in/7z' -type f -name '*.7z' -print0 | xargs -0 -I{} 7z x -bd -y -o'$out/7z' {} >/dev/null"
    sort_cmd "$corpus/corpus.db" "$in/7z"
    measure sort-7z "$n" "${cmd[@]}"
    sort_cmd "$corpus/corpus.db" "$in/plain" "$in/zip" "$in/7z"
    measure sort-all "$n" "${cmd[@]}"
    # Peak memory with the shipped catalogue, at the largest size only.
    if [ -n "$shipped" ] && [ "$n" = "${sizes##* }" ]; then
      sort_cmd "$shipped" "$in/plain" "$in/zip" "$in/7z"
    measure sort-all-shipped "$n" "${cmd[@]}"
    fi
  done
done

if [ -n "$shipped" ]; then
  empty="$work/empty"
  mkdir -p "$empty"
  first=${sizes%% *}
  echo "catalogue load"
  for run in $(seq "$runs"); do
    sort_cmd "$work/corpus-$first/corpus.db" "$empty"
    measure load-corpus-catalogue 0 "${cmd[@]}"
    sort_cmd "$shipped" "$empty"
    measure load-shipped-catalogue 0 "${cmd[@]}"
  done
fi

python3 "$repo/bench/summarize.py" "$raw" "$work" ${results:+--output "$results"}
