#!/usr/bin/env bash
# Times `tapewright-cli sort` of one zip holding many members (Release build)
# against unzip of the same archive. Half the members are in the bench's own
# catalogue, so both the CRC-32 lookups and the writing of unknown files run.
# A zip is opened once for all its members: the sort's time grows with the
# member count, not with its square.
#
# Usage: bench/zip_members_bench.sh [--members "1000 2000 5000"] [--build DIR]
# Needs: python3, zip, unzip, /usr/bin/time (apt-get install -y zip unzip time).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/bench_common.sh"
members="1000 2000 5000"
build="$repo/build-rel"
while [ $# -gt 0 ]; do
  case "$1" in
    --members) members=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "zip_members_bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
cli="$build/tapewright-cli"
[ -x "$cli" ] || { echo "zip_members_bench.sh: build $cli first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Archives of any size are opened.
printf '{"max_archive_size": 1000}\n' > "$work/settings.json"

printf '| members | zip MB | unzip wall s | sort wall s | sort CPU s | sort peak RSS MB | files written |\n'
printf '|---|---|---|---|---|---|---|\n'
for n in $members; do
  rm -rf "$work/files" "$work/in" "$work/out" "$work/unzipped" "$work/dats"
  mkdir -p "$work/files" "$work/in" "$work/dats"
  # Distinct files of 1 to 5 KB named as TOSEC names them; a DAT lists every
  # second one.
  bench_tosec_corpus "$n" "$work" "$cli"
  (cd "$work/files" && zip -q -r "$work/in/bench.zip" .)
  size=$(du -m "$work/in/bench.zip" | cut -f1)
  start=$(date +%s.%N)
  unzip -q "$work/in/bench.zip" -d "$work/unzipped"
  unzip_s=$(echo "$(date +%s.%N) - $start" | bc)
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
    "$cli" sort --settings "$work/settings.json" --catalogue "$work/bench.db" \
    --input "$work/in" --output "$work/out" --quiet >/dev/null 2>&1 || true
  read -r wall user sys rss < "$work/time"
  written=$(find "$work/out" -name '*.tap' | wc -l)
  printf '| %s | %s | %.2f | %.2f | %.2f | %d | %s |\n' "$n" "$size" "$unzip_s" "$wall" \
    "$(echo "$user + $sys" | bc)" $((rss / 1024)) "$written"
done
