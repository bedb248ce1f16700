#!/usr/bin/env python3
"""A delete-on sort tried as a collector would while files change under it.

Builds a messy input from the real Spectrum files (nested folders, zips of
several members, duplicates, empty folder trees an application keeps), starts
`tapewright-cli sort` with "delete sources" on, pauses it (SIGSTOP) as soon as
its progress names PHASE, rewrites, appends to and replaces sources and
archives, and lets it go on (SIGCONT). Then every content that was in the
input, or was put there during the pause, must lie in the output or still in
the input, and the empty folders must still be there.

usage: changing_sources_trial.py CLI CATALOGUE REAL_FILES_TAR WORK [PHASE [rerun]]
PHASE is "Examining" or "Redistributing" (default). With "rerun", a first run
that deletes nothing fills the output, so that the changed sources are found
"already in place" by the second.
"""
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tarfile
import zipfile

GAME = {"tap", "tzx", "z80", "sna", "szx", "rom", "trd", "dsk", "scl", "spg", "slt", "mgt", "img"}


def md5(data):
    return hashlib.md5(data).hexdigest()


def contents_below(root):
    """The MD5 of every game file below root, loose or a zip member."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            ext = name.rsplit(".", 1)[-1].lower()
            if ext == "zip":
                try:
                    with zipfile.ZipFile(path) as archive:
                        for member in archive.infolist():
                            if not member.is_dir():
                                found.add(md5(archive.read(member)))
                except zipfile.BadZipFile:
                    found.add(md5(open(path, "rb").read()))
            elif ext in GAME:
                found.add(md5(open(path, "rb").read()))
    return found


def make_input(real, inp, rng):
    files = sorted(
        os.path.join(folder, name)
        for folder, _, names in os.walk(real)
        for name in names
        if name.rsplit(".", 1)[-1].lower() in GAME
    )
    rng.shuffle(files)
    files = files[:400]
    for i, path in enumerate(files[:300]):
        target = os.path.join(inp, "games", "set%d" % (i % 7), "sub%d" % (i % 3), os.path.basename(path))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if not os.path.exists(target):
            shutil.copyfile(path, target)
    for i in range(0, 100, 4):
        # Every other archive holds one member: it goes whole.
        group = files[300 + i : 304 + i] if i % 8 else files[300 + i : 301 + i]
        os.makedirs(os.path.join(inp, "zips"), exist_ok=True)
        with zipfile.ZipFile(os.path.join(inp, "zips", "pack%02d.zip" % i), "w", zipfile.ZIP_DEFLATED) as archive:
            for j, path in enumerate(group):
                archive.write(path, "%d_%s" % (j, os.path.basename(path)))
    # Duplicates under other names, and the empty trees of an application.
    os.makedirs(os.path.join(inp, "dups"), exist_ok=True)
    for path in files[:20]:
        shutil.copyfile(path, os.path.join(inp, "dups", "copy of " + os.path.basename(path)))
    for folder in ("Downloads/.app/cache/a", "Downloads/.app/cache/b", "games/empty-before"):
        os.makedirs(os.path.join(inp, folder), exist_ok=True)


def change_sources(inp, rng, work):
    """Rewrites, appends to and replaces sources; gives the new contents and
    the old ones overwritten."""
    plain = sorted(
        os.path.join(folder, name)
        for folder, _, names in os.walk(inp)
        for name in names
        if name.rsplit(".", 1)[-1].lower() in GAME
    )
    zips = sorted(
        os.path.join(folder, name) for folder, _, names in os.walk(inp) for name in names if name.endswith(".zip")
    )
    new, old = set(), set()
    chosen = rng.sample(plain, min(30, len(plain)))
    for i, path in enumerate(chosen):
        data = bytearray(open(path, "rb").read())
        old.add(md5(bytes(data)))
        if i % 3 == 0 and data:  # rewritten at the same size
            data[len(data) // 2] ^= 0xFF
            with open(path, "r+b") as out:
                out.write(data)
        elif i % 3 == 1:  # appended to, as a download still going on
            data += b"appended during the run"
            with open(path, "ab") as out:
                out.write(b"appended during the run")
        else:  # replaced by a rename
            data += b"a newer version"
            temporary = os.path.join(work, "replacement")
            open(temporary, "wb").write(data)
            os.rename(temporary, path)
        new.add(md5(bytes(data)))
    for path in rng.sample(zips, min(6, len(zips))):
        temporary = os.path.join(work, "replacement.zip")
        with zipfile.ZipFile(path) as before, zipfile.ZipFile(temporary, "w") as archive:
            for member in before.infolist():
                archive.writestr(member, before.read(member))
            extra = b"a member the run never examined " + path.encode()
            archive.writestr("extra.tap", extra)
            new.add(md5(extra))
        os.rename(temporary, path)
    return new, old


def main():
    cli, catalogue, real_tar, work = sys.argv[1:5]
    phase = sys.argv[5] if len(sys.argv) > 5 else "Redistributing"
    rerun = len(sys.argv) > 6 and sys.argv[6] == "rerun"
    rng = random.Random(22)
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    real, inp, out = (os.path.join(work, name) for name in ("real", "in", "out"))
    os.makedirs(real)
    with tarfile.open(real_tar) as archive:
        archive.extractall(real)
    make_input(real, inp, rng)
    before = contents_below(inp)
    settings = os.path.join(work, "settings.json")
    command = [cli, "sort", "--settings", settings, "--input", inp, "--output", out, "--catalogue", catalogue]
    if rerun:
        open(settings, "w").write('{"include_alternate": true}')
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    open(settings, "w").write('{"delete_source_files": true, "include_alternate": true}')
    stdout = open(os.path.join(work, "stdout.txt"), "w+")
    run = subprocess.Popen(
        command,
        stdout=stdout,
        stderr=subprocess.PIPE,
        text=True,
    )
    new, old = set(), set()
    log = []
    for line in run.stderr:
        log.append(line)
        if os.environ.get("TRIAL_VERBOSE"):
            sys.stdout.write(line)
        if not new and phase in line:
            run.send_signal(signal.SIGSTOP)
            new, old = change_sources(inp, rng, work)
            run.send_signal(signal.SIGCONT)
    status = run.wait()
    after = contents_below(inp) | contents_below(out)
    lost = (before | new) - after
    # What the collector overwrote during the pause is theirs to lose.
    lost -= old
    stdout.seek(0)
    summary = stdout.read().splitlines()
    reports = [line[len("Report: ") :] for line in summary if line.startswith("Report: ")]
    kept_changed = open(reports[0]).read().count("changed during the run") if reports else 0
    print("exit status %d; %d contents before, %d put in during the pause" % (status, len(before), len(new)))
    print("\n".join(line for line in summary if not line.startswith("src=") and ":" in line[:30]))
    print("reported as changed during the run: %d" % kept_changed)
    for folder in ("Downloads/.app/cache/a", "Downloads/.app/cache/b", "games/empty-before"):
        if not os.path.isdir(os.path.join(inp, folder)):
            print("LOST an empty folder the run did not empty: " + folder)
            lost.add(folder)
    print("lost: %d" % len(lost))
    for content in sorted(lost):
        print("  " + content)
    return 1 if lost or not new else 0


if __name__ == "__main__":
    sys.exit(main())
