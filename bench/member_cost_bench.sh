#!/usr/bin/env bash
# Cost of one archive member against one plain file of the same size, each in
# a whole `tapewright-cli sort` (Release build): the time per file is the
# slope between a sort of N1 and one of N2 files, so the fixed costs of a run
# (start, catalogue load, report) fall out. The files are 1 to 5 KB, named as
# TOSEC names them; the catalogue lists every second one. Zip members are
# identified by their listed CRC-32, plain files by their MD5; every file is
# written.
#
# Usage: bench/member_cost_bench.sh [--sizes "1000 3000"] [--runs 3]
#                                    [--kinds "plain zip 7z"] [--build DIR] [--work DIR]
#   --work  where inputs and outputs lie (default: a folder under $TMPDIR,
#           on disk, as a collection is)
# Needs: python3, zip, 7z, /usr/bin/time.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
sizes="1000 3000"
runs=3
kinds="plain zip 7z"
build="$repo/build-release"
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "member_cost_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
read -r n1 n2 <<<"$sizes"
cli="$build/tapewright-cli"
[ -x "$cli" ] || { echo "member_cost_bench.sh: build $cli first" >&2; exit 1; }
if [ -z "$work" ]; then work=$(mktemp -d "${TMPDIR:-/tmp}/member-cost.XXXXXX"); fi
trap 'rm -rf "$work"' EXIT
printf '{"max_archive_size": 1000, "include_alternate": true}\n' > "$work/settings.json"

bench_tosec_corpus "$n2" "$work" "$cli"

# make_input KIND N: the first N files as plain files, one zip or one 7z.
make_input() {
  local kind=$1 n=$2 in="$work/in-$1-$2"
  rm -rf "$in"
  mkdir -p "$in"
  local list
  list=$(cd "$work/files" && ls | sed -n "1,${n}p")
  case "$kind" in
    plain) (cd "$work/files" && echo "$list" | xargs -d '\n' cp -t "$in") ;;
    zip) (cd "$work/files" && echo "$list" | zip -q "$in/bench.zip" -@) ;;
    7z) echo "$list" > "$work/list"
        (cd "$work/files" && 7z a -bd "$in/bench.7z" "@$work/list" >/dev/null) ;;
  esac
}

# time_sort KIND N: the median wall and CPU seconds of the sorts.
time_sort() {
  local kind=$1 n=$2 walls=() cpus=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" \
      "$cli" sort --settings "$work/settings.json" --catalogue "$work/bench.db" \
      --input "$work/in-$kind-$n" --output "$work/out" --quiet >/dev/null 2>&1 || true
    local written
    written=$(find "$work/out" -name '*.tap' | wc -l)
    [ "$written" -eq "$n" ] || { echo "member_cost_bench.sh: $kind $n wrote $written" >&2; exit 1; }
    read -r wall user sys < "$work/time"
    walls+=("$wall")
    cpus+=("$(echo "$user + $sys" | bc)")
  done
  printf '%s %s\n' "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")"
}

printf '| input | wall s, %s files | wall s, %s files | ms per file (wall) | ms per file (CPU) | against plain files |\n' "$n1" "$n2"
printf '|---|---|---|---|---|---|\n'
plain_ms=""
for kind in $kinds; do
  make_input "$kind" "$n1"
  make_input "$kind" "$n2"
  read -r w1 c1 <<<"$(time_sort "$kind" "$n1")"
  read -r w2 c2 <<<"$(time_sort "$kind" "$n2")"
  ms=$(echo "scale=4; ($w2 - $w1) * 1000 / ($n2 - $n1)" | bc)
  cpu_ms=$(echo "scale=4; ($c2 - $c1) * 1000 / ($n2 - $n1)" | bc)
  # The first kind is the yardstick.
  [ -n "$plain_ms" ] || plain_ms=$ms
  printf '| %s | %.2f | %.2f | %.3f | %.3f | %.2f x |\n' "$kind" "$w1" "$w2" "$ms" "$cpu_ms" \
    "$(echo "scale=4; $ms / $plain_ms" | bc)"
done
