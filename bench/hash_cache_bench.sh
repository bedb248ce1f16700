#!/usr/bin/env bash
# Times runs over one corpus (bench/make_corpus.py: plain files, zip and 7z
# archives) with the hash cache: the first run with an empty cache ("cold"),
# then a second over the unchanged inputs with the cache the first one left
# ("warm"), and a run with --no-cache ("off"). Each is timed as an audit of
# the corpus against its catalogue, a dry-run sort (the examination alone)
# and a sort into an empty output folder. Prints the median of --runs runs,
# and warm over cold.
#
# Everything, the sorts' reports and the hash cache included, is written
# inside the work folder, which is the working folder of every run.
#
# With --drop-caches (root only) the kernel's page cache is emptied before
# every run, so that each run reads the corpus from the disk as the first run
# after a start of the machine does; give a --work folder on a disk then, not
# the default in /dev/shm.
#
# Usage: bench/hash_cache_bench.sh [--files 20000] [--runs 3] [--work DIR]
#                                  [--build DIR] [--modes "audit dry-run sort"]
#                                  [--drop-caches]
# Needs: python3, 7z, /usr/bin/time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
files=20000
runs=3
work=""
build="$repo/build-release"
modes="audit dry-run sort"
drop_caches=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --drop-caches) drop_caches=1; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "hash_cache_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
work=$(bench_work_folder "$work" tapewright-cache-bench 4000000)
cli=$(bench_cli "$repo" "$build")

# Reports and scratch folders of the runs go to the working folder.
cd "$work"
corpus="$work/corpus-$files-tosec-sizes"
# File sizes log-uniform between the 10th and the 90th percentile of the
# sizes in the TOSEC ZX Spectrum pack (7.5 KB and 330 KB; its median is 38 KB,
# its mean 109 KB), so that reading the files costs what it costs in a
# collector's folders.
if [ ! -f "$corpus/corpus.dat" ]; then
  python3 "$repo/bench/make_corpus.py" --files "$files" --min-size 7500 --max-size 330000 \
    "$corpus" >/dev/null
fi
if [ ! -f "$corpus/corpus.db" ]; then
  "$cli" catalogue build --output "$corpus/corpus.db" "$corpus/corpus.dat" >/dev/null 2>&1
fi
settings="$work/settings.json"
bench_settings "$settings"
export XDG_CACHE_HOME="$work/cache"
# An installed-style build writes its reports to the state folder.
export XDG_STATE_HOME="$work/state"

# run LABEL KIND [OPTION...]: one run over the whole corpus, KIND "dry-run",
# "sort" or "audit"; prints the label, wall and CPU seconds.
run() {
  local label=$1 kind=$2
  shift 2
  rm -rf "$work/out" "$work/logs" "$XDG_STATE_HOME"
  if [ "$drop_caches" = 1 ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
  local cmd=("$cli" sort --settings "$settings" --input "$corpus/input"
    --output "$work/out/sorted" --catalogue "$corpus/corpus.db" --quiet)
  [ "$kind" = dry-run ] && cmd+=(--dry-run)
  [ "$kind" = audit ] && cmd=("$cli" audit --catalogue "$corpus/corpus.db" --quiet "$corpus/input")
  /usr/bin/time -f "%e %U %S" -o "$work/time" "${cmd[@]}" "$@" >"$work/last-run.txt" 2>&1 || true
  read -r wall user system < <(tail -n 1 "$work/time")
  echo "$label $wall $(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "corpus: $files files in $corpus; cache in $XDG_CACHE_HOME"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in $modes; do
  cold=(); warm=(); off=()
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$XDG_CACHE_HOME"
    cold+=("$(run cold "$mode")")
    warm+=("$(run warm "$mode")")
    off+=("$(run off "$mode" --no-cache)")
  done
  declare -A wall_of=()
  for kind in cold warm off; do
    declare -n lines=$kind
    wall=$(printf '%s\n' "${lines[@]}" | awk '{print $2}' | median)
    cpu=$(printf '%s\n' "${lines[@]}" | awk '{print $3}' | median)
    wall_of[$kind]=$wall
    printf '%-8s %-5s wall %6.2f s  cpu %6.2f s   (wall of each run: %s)\n' "$mode" "$kind" \
      "$wall" "$cpu" "$(printf '%s\n' "${lines[@]}" | awk '{printf "%s ", $2}')"
  done
  awk -v w="${wall_of[warm]}" -v c="${wall_of[cold]}" -v m="$mode" \
    'BEGIN {printf "%-8s warm / cold (medians of wall): %.3f\n", m, w / c}'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
du -h "$XDG_CACHE_HOME/tapewright/hashes.db" | awk '{print "cache file: " $1}'
