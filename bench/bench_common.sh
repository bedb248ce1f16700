# Sourced by the benchmark scripts: where they work, the Release program they
# time, and the settings their sorts share.

# bench_work_folder GIVEN NAME FREE_KB: makes the work folder and prints its
# absolute path. GIVEN when not empty; else /dev/shm/NAME when tmpfs has
# FREE_KB free (it keeps the disk write-back of a shared machine out of the
# figures), else $TMPDIR/NAME.
bench_work_folder() {
  local folder=$1 name=$2 free_kb=$3
  if [ -z "$folder" ]; then
    if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt "$free_kb" ]; then
      folder=/dev/shm/$name
    else
      folder=${TMPDIR:-/tmp}/$name
    fi
  fi
  mkdir -p "$folder"
  (cd "$folder" && pwd)
}

# bench_cli REPO BUILD: configures a Release build in BUILD when it has none,
# builds the command-line program there and prints its absolute path, which
# serves from any working folder.
bench_cli() {
  local repo=$1 build=$2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAPEWRIGHT_BUILD_TESTS=OFF >&2
  fi
  cmake --build "$build" -j2 --target tapewright-cli >/dev/null
  find "$(cd "$build" && pwd)" -type f -name tapewright-cli -perm -u+x | head -n 1
}

# bench_settings FILE: the sorts' settings. Alternate dumps are kept: by
# default a sort leaves out a further dump of a release it has met, while
# the baselines copy every file; keeping them makes both do the same work.
bench_settings() {
  cat >"$1" <<'JSON'
{
  "output_folder_structure": "{Type}/{Letter}",
  "max_archive_size": 1,
  "include_alternate": true
}
JSON
}

# bench_tosec_corpus N WORK CLI: N distinct files of 1 to 5 KB in WORK/files,
# named as TOSEC names them ("Bench Game 00001 (1985)(Bench Soft).tap"), and
# WORK/bench.db, a catalogue of every second one built by CLI.
bench_tosec_corpus() {
  local n=$1 work=$2 cli=$3
  mkdir -p "$work/files" "$work/dats"
  python3 - "$n" "$work" <<'PY'
import hashlib, os, random, sys, zlib
n, work = int(sys.argv[1]), sys.argv[2]
random.seed(n)
roms = []
for i in range(1, n + 1):
    name = f"Bench Game {i:05d} (1985)(Bench Soft).tap"
    data = random.randbytes(1024 + i % 4096)
    with open(os.path.join(work, "files", name), "wb") as f:
        f.write(data)
    if i % 2:
        roms.append(f'<game name="{name[:-4]}"><rom name="{name}" size="{len(data)}" '
                    f'crc="{zlib.crc32(data):08x}" md5="{hashlib.md5(data).hexdigest()}"/></game>')
with open(os.path.join(work, "dats", "Sinclair ZX Spectrum - Games - [TAP].dat"), "w") as f:
    f.write('<?xml version="1.0"?>\n<datafile><header><name>Sinclair ZX Spectrum - Games - [TAP]'
            '</name></header>\n' + "\n".join(roms) + "\n</datafile>\n")
PY
  "$cli" catalogue build --quiet --output "$work/bench.db" "$work/dats"
}
