#!/usr/bin/env python3
"""Every file accounted for: a sort of a messy input of real files, checked
against its own report.

Builds an input from the real Spectrum files: loose files in nested folders
(many of the same name), zips of several members, 7z archives, tar.gz
archives, lone .gz files, duplicates under other names, unknown files made up
here and files of no game format. Sorts it with `tapewright-cli sort`, then
reads the records beside the report (report.jsonl) and checks that

- every game file of the input, loose or a member, is named exactly once, and
  nothing else is;
- every destination holds that file's content on the disk, and a file without
  a destination is one that was left out, passed over or failed, or one whose
  source changed before it was written;
- a deleted source is gone, a kept one is still there;
- the counts the command prints equal the records of each outcome, and each
  heading of the report counts the lines of its section.

usage: account_trial.py CLI CATALOGUE REAL_FILES_TAR WORK [delete]
With "delete", the sort deletes its sources.
"""
import collections
import gzip
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tarfile
import zipfile

GAME = {"tap", "dsk", "z80", "sna", "trd", "tzx", "img", "mgt", "rom", "scl", "slt", "szx", "fdi", "opd",
        "mdr", "wdr", "d80", "d40", "sp", "dck", "ipf", "csw", "udi", "spg", "wmf"}
# The command's summary lines and the outcome each counts.
SUMMARY = {"known, sorted": "sorted", "already in place": "in place", "duplicates": "duplicate",
           "left out by a filter": "left out", "unknown, kept": "unknown kept", "failed": "failed",
           "passed over": "passed over", "changed during the run": "changed"}
# The report's headings and the outcome each lists.
SECTIONS = {"Known files sorted": "sorted", "Already in place": "in place",
            "Duplicates of a file kept": "duplicate", "Files not in database, kept": "unknown kept",
            "Changed during the run, kept as they are": "changed", "Files left out by filters": "left out",
            "Files passed over": "passed over", "Files failed": "failed"}
WITHOUT_DESTINATION = {"left out", "passed over", "failed"}
# A source changed during the run lies in the output only when it was written
# before the change.
EITHER = {"changed"}


def md5(data):
    return hashlib.md5(data).hexdigest()


def is_game(name):
    return "." in name.lstrip(".") and name.rsplit(".", 1)[-1].lower() in GAME


def make_input(real, inp, rng):
    """Lays out the input; gives each game file's key ("path" or
    "archive#member") with its content's MD5."""
    expected = {}
    pool = sorted(os.path.join(folder, name) for folder, _, names in os.walk(real) for name in names
                  if is_game(name))
    lone_gz = sorted(os.path.join(folder, name) for folder, _, names in os.walk(real) for name in names
                     if name.endswith(".gz") and is_game(name[:-3]))
    rng.shuffle(pool)

    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)

    # Loose files, their own names kept, so that names meet in the output.
    for i, path in enumerate(pool[:250]):
        target = os.path.join(inp, "loose", "set%d" % (i % 9), os.path.basename(path))
        if os.path.exists(target):
            continue
        data = open(path, "rb").read()
        write(target, data)
        expected[target] = md5(data)
    # Zips of one to four members, some in folders inside the archive.
    for i in range(30):
        group = pool[250 + 3 * i: 253 + 3 * i][: 1 + i % 4]
        target = os.path.join(inp, "zips", "pack%02d.zip" % i)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
            for j, path in enumerate(group):
                member = ("dir%d/" % j if j % 2 else "") + os.path.basename(path)
                if member in archive.namelist():
                    continue
                data = open(path, "rb").read()
                archive.writestr(member, data)
                expected[target + "#" + member] = md5(data)
            archive.writestr("readme.txt", b"not a game file")
    # 7z archives, made by the 7z program.
    for i in range(6):
        staging = os.path.join(inp, "staging")
        os.makedirs(staging)
        members = []
        for path in pool[340 + 2 * i: 342 + 2 * i]:
            name = os.path.basename(path)
            if name in members:
                continue
            data = open(path, "rb").read()
            write(os.path.join(staging, name), data)
            members.append(name)
        target = os.path.join(inp, "7z", "set%d.7z" % i)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        subprocess.run(["7z", "a", "-bd", "-y", target] + members, cwd=staging, check=True,
                       stdout=subprocess.DEVNULL)
        for name in members:
            expected[target + "#" + name] = md5(open(os.path.join(staging, name), "rb").read())
        shutil.rmtree(staging)
    # tar.gz archives.
    for i in range(4):
        target = os.path.join(inp, "tars", "bundle%d.tar.gz" % i)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with tarfile.open(target, "w:gz") as archive:
            for path in pool[360 + 3 * i: 363 + 3 * i]:
                data = open(path, "rb").read()
                member = "games/" + os.path.basename(path)
                if target + "#" + member in expected:
                    continue
                info = tarfile.TarInfo(member)
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
                expected[target + "#" + member] = md5(data)
    # Lone .gz files: the real ones, and some made here.
    for i, path in enumerate(lone_gz[:10]):
        target = os.path.join(inp, "gz", "%d_%s" % (i, os.path.basename(path)))
        write(target, open(path, "rb").read())
        expected[target + "#"] = md5(gzip.open(path).read())
    for path in pool[380:385]:
        data = open(path, "rb").read()
        target = os.path.join(inp, "gz", "made_" + os.path.basename(path) + ".gz")
        write(target, gzip.compress(data))
        expected[target + "#"] = md5(data)
    # Duplicates under other names, and unknown files made up here.
    for path in pool[:25]:
        target = os.path.join(inp, "dups", "copy of " + os.path.basename(path))
        data = open(path, "rb").read()
        write(target, data)
        expected[target] = md5(data)
    for i in range(20):
        data = b"homebrew %d " % i + rng.randbytes(200)
        target = os.path.join(inp, "unknown", "sub%d" % (i % 3), "loader.tap")
        target = target if not os.path.exists(target) else target.replace("loader", "loader%d" % i)
        write(target, data)
        expected[target] = md5(data)
    write(os.path.join(inp, "unknown", "notes.txt"), b"no game file")
    # An archive over the size limit is passed over whole.
    big = os.path.join(inp, "zips", "big.zip")
    with zipfile.ZipFile(big, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("big.tap", rng.randbytes(6 << 20))
    expected[big] = None
    return expected


def key_of(record, lone):
    """The record's key; a lone .gz's member is named by the reader."""
    if record["source"] in lone:
        return record["source"] + "#"
    return record["source"] + ("#" + record["member"] if record["member"] else "")


def main():
    cli, catalogue, real_tar, work = (os.path.abspath(arg) for arg in sys.argv[1:5])
    delete = len(sys.argv) > 5 and sys.argv[5] == "delete"
    rng = random.Random(24)
    shutil.rmtree(work, ignore_errors=True)
    real, inp, out = (os.path.join(work, name) for name in ("real", "in", "out"))
    os.makedirs(real)
    with tarfile.open(real_tar) as archive:
        archive.extractall(real)
    expected = make_input(real, inp, rng)
    lone = {key[:-1] for key in expected if key.endswith("#")}
    settings = os.path.join(work, "settings.json")
    with open(settings, "w") as out_file:
        json.dump({"delete_source_files": delete, "max_archive_size": 5}, out_file)
    run = subprocess.run([cli, "sort", "--settings", settings, "--input", inp, "--output", out,
                          "--catalogue", catalogue, "--quiet", "--no-cache"],
                         capture_output=True, text=True, cwd=work)
    lines = run.stdout.splitlines()
    report = next(line[8:] for line in lines if line.startswith("Report: "))
    records_path = next(line[9:] for line in lines if line.startswith("Records: "))
    summary = {}
    for line in lines:
        heading, _, count = line.strip().rpartition(": ")
        if line.startswith("  ") and heading in SUMMARY:
            summary[SUMMARY[heading]] = int(count)

    problems = []
    seen = collections.Counter()
    by_outcome = collections.Counter()
    deleted = 0
    with open(records_path) as records_file:
        records = [json.loads(line) for line in records_file]
    for record in records:
        key = key_of(record, lone)
        seen[key] += 1
        outcome = record["outcome"]
        by_outcome[outcome] += 1
        destination = record["destination"]
        if outcome not in EITHER and (outcome in WITHOUT_DESTINATION) != (destination == ""):
            problems.append("%s: %s with destination %r" % (key, outcome, destination))
        if destination:
            if not os.path.isfile(destination):
                problems.append("%s: %s is not on the disk" % (key, destination))
            elif expected.get(key) and md5(open(destination, "rb").read()) != expected[key]:
                problems.append("%s: %s holds other content" % (key, destination))
        plain = not record["member"] and record["source"] not in lone
        if record["deleted"]:
            deleted += 1
            if plain and os.path.exists(record["source"]):
                problems.append("%s: deleted, yet still there" % key)
        elif plain and not os.path.exists(record["source"]):
            problems.append("%s: kept, yet gone" % key)
    for key in expected:
        if seen[key] != 1:
            problems.append("%s: named %d times" % (key, seen[key]))
    for key in seen:
        if key not in expected:
            problems.append("%s: named, but no game file of the input" % key)
    for outcome in set(summary) | set(by_outcome):
        if summary.get(outcome, 0) != by_outcome[outcome]:
            problems.append("%s: %d counted, %d records" % (outcome, summary.get(outcome, 0), by_outcome[outcome]))
    text = open(report, encoding="utf-8").read().split("\n")
    for i, line in enumerate(text[:-1]):
        heading, _, count = line.rpartition(": ")
        if text[i + 1] != "-" * 20 or heading not in SECTIONS:
            continue
        length = text[i + 2:].index("")
        if int(count) != length or length != by_outcome[SECTIONS[heading]]:
            problems.append("%s: heading %s, %d lines, %d records" % (heading, count, length,
                                                                        by_outcome[SECTIONS[heading]]))

    print("exit status %d; %d game files in the input, %d records, %s sources deleted"
          % (run.returncode, len(expected), len(records), deleted))
    for outcome, count in sorted(by_outcome.items()):
        print("  %s: %d" % (outcome, count))
    print("destinations on the disk checked: %d" % sum(1 for r in records if r["destination"]))
    for problem in problems[:40]:
        print("PROBLEM " + problem)
    print("every file accounted for" if not problems else "%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
