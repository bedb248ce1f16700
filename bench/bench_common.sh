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
