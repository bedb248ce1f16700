#!/usr/bin/env python3
"""Builds a sort benchmark corpus: game files under real TOSEC names taken
from the shared DAT pack, some under scrambled names, in nested folders, some
inside zip and 7z archives, plus a DAT of the corpus (real names, the
generated files' own hashes) from which the catalogue is built.

Layout of OUT:
  input/plain/...  plain game files
  input/zip/...    zip archives, single-member and multi-member
  input/7z/...     7z archives, made with the 7z program
  corpus.dat       Logiqx DAT of the known files
  manifest.json    counts and sizes, read by run_bench.sh

Standard library only; the 7z archives need the `7z` program.
"""

import argparse
import hashlib
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
import zlib
from xml.sax.saxutils import escape, quoteattr

GAME_EXTENSIONS = (
    "tap dsk z80 sna trd tzx img mgt rom scl slt szx fdi opd mdr wdr d80 d40 sp dck ipf csw udi spg wmf"
).split()

FOLDER_WORDS = [
    "Games", "Arcade", "Adventure", "Utilities", "Demos", "Compilations", "Covertapes",
    "Magazines", "Russian", "Spanish", "Budget", "Originals", "Incoming", "Sorted", "Old",
    "Backup", "Tapes", "Disks", "Snapshots", "Misc",
]


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="folder to create (must not exist, or be empty)")
    parser.add_argument("--files", type=int, default=20000,
                        help="game files in the corpus, archive members included (default 20000)")
    parser.add_argument("--dat-pack", default=os.path.join(here, "..", "data", "tosec-dat-pack.zip"),
                        help="zip of Logiqx DATs giving the names")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--min-size", type=int, default=1024)
    parser.add_argument("--max-size", type=int, default=100 * 1024)
    parser.add_argument("--zip-share", type=float, default=0.20,
                        help="share of the files that are zip members")
    parser.add_argument("--7z-share", dest="sevenzip_share", type=float, default=0.03,
                        help="share of the files that are 7z members")
    parser.add_argument("--7z-members", dest="sevenzip_members", type=int, default=0,
                        help="members of every 7z archive (default: 1 to 3)")
    parser.add_argument("--known-share", type=float, default=0.90,
                        help="share of the files listed in the corpus DAT")
    parser.add_argument("--scrambled-share", type=float, default=0.30,
                        help="share of the files stored under a scrambled name")
    parser.add_argument("--files-per-folder", type=int, default=150)
    return parser.parse_args()


def read_names(dat_pack):
    """Distinct ROM names with a game extension, from every DAT of the pack."""
    names = {}
    with zipfile.ZipFile(dat_pack) as pack:
        for member in sorted(pack.namelist()):
            if not member.lower().endswith(".dat"):
                continue
            root = ET.fromstring(pack.read(member))
            for rom in root.iter("rom"):
                name = rom.get("name") or ""
                ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
                if ext in GAME_EXTENSIONS and "/" not in name and "\\" not in name:
                    names.setdefault(name.lower(), name)
    return sorted(names.values(), key=str.lower)


def make_content(rng, size):
    """Unique bytes that compress about as well as tape images do: runs of
    noise between runs of repeated patterns."""
    parts = []
    length = 0
    while length < size:
        chunk = rng.randint(64, 1024)
        if rng.random() < 0.5:
            part = rng.randbytes(chunk)
        else:
            pattern = rng.randbytes(rng.choice((1, 2, 4, 8)))
            part = pattern * (chunk // len(pattern) + 1)
        parts.append(part)
        length += len(part)
    return b"".join(parts)[:size]


def scrambled_name(rng, ext):
    letters = "abcdefghijklmnopqrstuvwxyz0123456789"
    stem = "".join(rng.choice(letters) for _ in range(rng.randint(6, 12)))
    return "%s_%05d.%s" % (stem, rng.randint(0, 99999), ext)


def make_folders(rng, count):
    folders = set()
    while len(folders) < count:
        depth = rng.randint(1, 3)
        parts = []
        for level in range(depth):
            word = rng.choice(FOLDER_WORDS)
            parts.append(word if level == 0 else "%s %02d" % (word, rng.randint(1, 40)))
        folders.add(os.path.join(*parts))
    return sorted(folders)


class Corpus:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.out = os.path.abspath(args.out)
        self.dat_games = {}  # game name -> list of rom attribute dicts
        self.used_paths = set()
        self.counts = {
            "plain_files": 0, "plain_bytes": 0,
            "zip_archives": 0, "zip_members": 0, "zip_bytes": 0, "zip_member_bytes": 0,
            "zip_single_member_archives": 0,
            "sevenzip_archives": 0, "sevenzip_members": 0, "sevenzip_bytes": 0,
            "sevenzip_member_bytes": 0,
            "known_files": 0, "scrambled_files": 0,
        }

    def size(self):
        low, high = math.log(self.args.min_size), math.log(self.args.max_size)
        return int(round(math.exp(self.rng.uniform(low, high))))

    def new_member(self, real_name):
        """Content and stored name of one game file; known files go into the DAT."""
        content = make_content(self.rng, self.size())
        ext = real_name.rsplit(".", 1)[-1]
        scrambled = self.rng.random() < self.args.scrambled_share
        stored = scrambled_name(self.rng, ext.lower()) if scrambled else real_name
        if scrambled:
            self.counts["scrambled_files"] += 1
        if self.rng.random() < self.args.known_share:
            self.counts["known_files"] += 1
            game = real_name.rsplit(".", 1)[0]
            self.dat_games.setdefault(game, []).append({
                "name": real_name,
                "size": str(len(content)),
                "crc": "%08x" % (zlib.crc32(content) & 0xFFFFFFFF),
                "md5": hashlib.md5(content).hexdigest(),
                "sha1": hashlib.sha1(content).hexdigest(),
            })
        return stored, content

    def unique_path(self, folder, name):
        path = os.path.join(folder, name)
        stem, dot, ext = name.rpartition(".")
        number = 2
        while path.lower() in self.used_paths:
            path = os.path.join(folder, "%s (%d)%s%s" % (stem, number, dot, ext))
            number += 1
        self.used_paths.add(path.lower())
        return path

    def pick_folder(self, kind, folders):
        folder = os.path.join(self.out, "input", kind, self.rng.choice(folders))
        os.makedirs(folder, exist_ok=True)
        return folder

    def write_plain(self, names, folders):
        for real_name in names:
            stored, content = self.new_member(real_name)
            path = self.unique_path(self.pick_folder("plain", folders), stored)
            with open(path, "wb") as handle:
                handle.write(content)
            self.counts["plain_files"] += 1
            self.counts["plain_bytes"] += len(content)

    def groups(self, names, sizes):
        """Consecutive names grouped into archives; neighbours in the sorted
        list are often sides or parts of one title, as in real sets."""
        index = 0
        while index < len(names):
            take = self.rng.choice(sizes)
            yield names[index:index + take]
            index += take

    def archive_name(self, members):
        first = members[0][0]
        return first.rsplit(".", 1)[0]

    def write_zips(self, names, folders):
        for group in self.groups(names, (1, 1, 1, 2, 3, 4)):
            members = [self.new_member(name) for name in group]
            path = self.unique_path(self.pick_folder("zip", folders),
                                    self.archive_name(members) + ".zip")
            with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
                seen = set()
                for stored, content in members:
                    while stored.lower() in seen:
                        stored = "_" + stored
                    seen.add(stored.lower())
                    archive.writestr(stored, content)
                    self.counts["zip_member_bytes"] += len(content)
            self.counts["zip_archives"] += 1
            self.counts["zip_members"] += len(members)
            self.counts["zip_bytes"] += os.path.getsize(path)
            if len(members) == 1:
                self.counts["zip_single_member_archives"] += 1

    def write_7zs(self, names, folders):
        if names and shutil.which("7z") is None:
            sys.exit("make_corpus.py: the 7z program is needed for the 7z archives")
        sizes = (self.args.sevenzip_members,) if self.args.sevenzip_members else (1, 1, 2, 3)
        for group in self.groups(names, sizes):
            members = [self.new_member(name) for name in group]
            path = self.unique_path(self.pick_folder("7z", folders),
                                    self.archive_name(members) + ".7z")
            with tempfile.TemporaryDirectory(dir=self.out) as staging:
                stored_names = []
                for stored, content in members:
                    while stored in stored_names:
                        stored = "_" + stored
                    stored_names.append(stored)
                    with open(os.path.join(staging, stored), "wb") as handle:
                        handle.write(content)
                    self.counts["sevenzip_member_bytes"] += len(content)
                subprocess.run(["7z", "a", "-t7z", "-bd", "-y", path, "--"] + stored_names,
                               cwd=staging, check=True, stdout=subprocess.DEVNULL)
            self.counts["sevenzip_archives"] += 1
            self.counts["sevenzip_members"] += len(members)
            self.counts["sevenzip_bytes"] += os.path.getsize(path)

    def write_dat(self):
        path = os.path.join(self.out, "corpus.dat")
        with open(path, "w", encoding="utf-8") as dat:
            dat.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            dat.write('<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" '
                      '"http://www.logiqx.com/Dats/datafile.dtd">\n\n')
            dat.write("<datafile>\n\t<header>\n")
            dat.write("\t\t<name>Sinclair ZX Spectrum - Bench corpus</name>\n")
            dat.write("\t\t<description>Sinclair ZX Spectrum - Bench corpus (seed %d, %d files)"
                      "</description>\n" % (self.args.seed, self.args.files))
            dat.write("\t\t<category>TOSEC</category>\n\t\t<version>bench</version>\n")
            dat.write("\t</header>\n")
            for game in sorted(self.dat_games, key=str.lower):
                dat.write("\t<game name=%s>\n" % quoteattr(game))
                dat.write("\t\t<description>%s</description>\n" % escape(game))
                for rom in self.dat_games[game]:
                    dat.write("\t\t<rom name=%s size=\"%s\" crc=\"%s\" md5=\"%s\" sha1=\"%s\"/>\n"
                              % (quoteattr(rom["name"]), rom["size"], rom["crc"], rom["md5"],
                                 rom["sha1"]))
                dat.write("\t</game>\n")
            dat.write("</datafile>\n")

    def build(self, names):
        total = self.args.files
        if total > len(names):
            sys.exit("make_corpus.py: the DAT pack gives only %d names" % len(names))
        chosen = sorted(self.rng.sample(names, total), key=str.lower)
        n_zip = int(round(total * self.args.zip_share))
        n_7z = int(round(total * self.args.sevenzip_share))
        # Archive members take runs of neighbouring names, plain files the rest.
        span = total - n_zip - n_7z
        starts = sorted(self.rng.sample(range(span), 2)) if span >= 2 else [0, 0]
        zip_names = chosen[starts[0]:starts[0] + n_zip]
        rest = chosen[:starts[0]] + chosen[starts[0] + n_zip:]
        sevenzip_names = rest[starts[1]:starts[1] + n_7z]
        plain_names = rest[:starts[1]] + rest[starts[1] + n_7z:]
        folders = make_folders(self.rng, max(1, total // self.args.files_per_folder))
        self.write_plain(plain_names, folders)
        self.write_zips(zip_names, folders)
        self.write_7zs(sevenzip_names, folders)
        self.write_dat()
        manifest = dict(self.counts, files=total, seed=self.args.seed,
                        min_size=self.args.min_size, max_size=self.args.max_size)
        with open(os.path.join(self.out, "manifest.json"), "w", encoding="utf-8") as handle:
            json.dump(manifest, handle, indent=2, sort_keys=True)
            handle.write("\n")
        return manifest


def main():
    args = parse_args()
    if os.path.exists(args.out) and os.listdir(args.out):
        sys.exit("make_corpus.py: %s exists and is not empty" % args.out)
    os.makedirs(args.out, exist_ok=True)
    corpus = Corpus(args)
    manifest = corpus.build(read_names(args.dat_pack))
    print(json.dumps(manifest, indent=2, sort_keys=True))


if __name__ == "__main__":
    main()
