#!/usr/bin/env bash
# Times `tapewright-cli sort` (Release build) of a corpus of 7z archives of
# three small members each against `7z x` of every archive, with the
# corpus's own catalogue; then the same sort with the shipped catalogue for
# its peak memory.
#
# Usage: bench/run_7z_bench.sh [--files 3000] [--runs 3] [--work DIR]
#                              [--build DIR] [--shipped DB]
# Needs: python3, 7z, /usr/bin/time (apt-get install -y time p7zip-full).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
files=3000
runs=3
work=""
build="$repo/build-release"
shipped=""

while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --shipped) shipped=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "run_7z_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in python3 7z /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run_7z_bench.sh: $tool is missing" >&2; exit 1; }
done

work=$(bench_work_folder "$work" tapewright-7z-bench 1000000)
cli=$(bench_cli "$repo" "$build")
if [ -z "$shipped" ]; then
  shipped=$(find "$build" -name tapewright.db -not -path '*/CMakeFiles/*' | head -n 1)
fi

corpus="$work/corpus-$files"
if [ ! -f "$corpus/manifest.json" ]; then
  rm -rf "$corpus"
  echo "making a corpus of $files members in 7z archives of three in $corpus"
  python3 "$repo/bench/make_corpus.py" --files "$files" --zip-share 0 --7z-share 1 \
    --7z-members 3 --max-size 20480 "$corpus" >/dev/null
fi
rm -f "$corpus/corpus.db"
"$cli" catalogue build --output "$corpus/corpus.db" "$corpus/corpus.dat" >"$work/catalogue.log" 2>&1
in="$corpus/input/7z"
archives=$(find "$in" -type f -name '*.7z' | wc -l)
tar -cf - -C "$in" . | cat >/dev/null

settings="$work/settings.json"
cat >"$settings" <<'EOF'
{
  "output_folder_structure": "{Type}/{Letter}",
  "max_archive_size": 1,
  "include_alternate": true
}
EOF
out="$work/out"
scratch="$work/cwd"

# measure LABEL COMMAND...: prints "LABEL wall_s cpu_s peak_rss_kb outputs".
measure() {
  local label=$1
  shift
  rm -rf "$out" "$scratch"
  mkdir -p "$out" "$scratch"
  local status=0
  (cd "$scratch" && /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/last.log" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "run_7z_bench.sh: $label failed; see $work/last.log" >&2
    exit 1
  fi
  local outputs
  outputs=$(find "$out" -type f -not -path '*/logs/*' | wc -l)
  read -r wall user system rss <"$work/time.txt"
  echo "$label $wall $(awk "BEGIN {print $user + $system}") $rss $outputs"
}

sort_with() {
  "$cli" sort --settings "$settings" --input "$in" --output "$out/sorted" --catalogue "$1" --quiet
}
export -f sort_with
export cli settings in out

echo "corpus: $archives 7z archives, $files members; $(nproc) cores; load $(cut -d' ' -f1 /proc/loadavg)"
results="$work/results.txt"
: >"$results"
for run in $(seq "$runs"); do
  measure "7z-x" sh -c "find '$in' -type f -name '*.7z' -print0 | xargs -0 -I{} 7z x -bd -y -o'$out/x' {} >/dev/null" | tee -a "$results"
  measure "sort" bash -c "sort_with '$corpus/corpus.db'" | tee -a "$results"
  if [ -n "$shipped" ]; then
    measure "sort-shipped-catalogue" bash -c "sort_with '$shipped'" | tee -a "$results"
  fi
done

python3 - "$results" <<'EOF'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    label, wall, cpu, rss, outputs = line.split()
    rows.setdefault(label, []).append((float(wall), float(cpu), int(rss), int(outputs)))
def median(label, index):
    return statistics.median(row[index] for row in rows[label])
base = median("7z-x", 0)
sort = median("sort", 0)
print("7z x: %.2f s wall, %.2f s CPU" % (base, median("7z-x", 1)))
print("sort: %.2f s wall, %.2f s CPU, peak %.0f MB, %d files written"
      % (sort, median("sort", 1), median("sort", 2) / 1024, median("sort", 3)))
print("ratio sort / 7z x: %.3f" % (sort / base))
if "sort-shipped-catalogue" in rows:
    print("sort with the shipped catalogue: %.2f s wall, peak %.0f MB"
          % (median("sort-shipped-catalogue", 0), median("sort-shipped-catalogue", 2) / 1024))
EOF
