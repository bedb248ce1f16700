#!/usr/bin/env python3
"""Turns the raw timings of run_bench.sh into Markdown tables and checks the
targets. Each figure is the median of the repeated runs; CPU is user + system
time of the process and its children."""

import argparse
import json
import os
import platform
import statistics
import time
from collections import defaultdict

PARTS = (
    ("plain", "Plain files", "plain_files", "md5sum + cp -r"),
    ("zip", "Zip members", "zip_members", "unzip"),
    ("7z", "7z members", "sevenzip_members", "7z x"),
)
TARGETS = {"plain": 1.3, "zip": 1.5}
GROWTH_TARGET = 1.2
MEMORY_TARGET_MB = 200
LOAD_TARGET_S = 1.0


def read_raw(path):
    runs = defaultdict(list)
    with open(path) as raw:
        for line in raw:
            label, n, wall, user, system, rss, load_before, load_after, outputs = \
                line.rstrip("\n").split("\t")
            runs[(label, int(n))].append({
                "wall": float(wall), "cpu": float(user) + float(system),
                "rss_mb": int(rss) / 1024.0, "load": (float(load_before), float(load_after)),
                "outputs": int(outputs),
            })
    return runs


class Figures:
    def __init__(self, runs):
        self.runs = runs

    def has(self, label, n):
        return (label, n) in self.runs

    def median(self, label, n, key):
        return statistics.median(run[key] for run in self.runs[(label, n)])

    def spread(self, label, n):
        walls = [run["wall"] for run in self.runs[(label, n)]]
        return min(walls), max(walls)

    def peak_rss(self, label, n):
        return max(run["rss_mb"] for run in self.runs[(label, n)])

    def load_range(self, label, n):
        loads = [value for run in self.runs[(label, n)] for value in run["load"]]
        return min(loads), max(loads)

    def outputs(self, label, n):
        return self.runs[(label, n)][-1]["outputs"]


def verdict(ok):
    return "met" if ok else "**not met**"


def machine():
    cpu = "unknown processor"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as info:
        memory = int(info.readline().split()[1]) / 1048576.0
    return "%s, %d cores, %.0f GB memory, %s %s" % (
        cpu, os.cpu_count(), memory, platform.system(), platform.release())


def summarize(raw, work):
    runs = read_raw(raw)
    figures = Figures(runs)
    sizes = sorted({n for (_, n) in runs if n > 0})
    manifests = {}
    for n in sizes:
        with open(os.path.join(work, "corpus-%d" % n, "manifest.json")) as handle:
            manifests[n] = json.load(handle)
    repeats = max(len(value) for value in runs.values())
    lines = []
    add = lines.append
    add("Date: %s. Machine: %s. Median of %d runs; the page cache warm; corpus and "
        "output on %s." % (time.strftime("%Y-%m-%d"), machine(), repeats,
                           "tmpfs" if work.startswith("/dev/shm") else work))
    add("")

    for n in sizes:
        manifest = manifests[n]
        add("### N = %d" % n)
        add("")
        add("Corpus: %d plain files (%.0f MB), %d zip archives holding %d members "
            "(%d single-member), %d 7z archives holding %d members; %d files listed in "
            "the corpus DAT, %d under scrambled names." % (
                manifest["plain_files"], manifest["plain_bytes"] / 1e6,
                manifest["zip_archives"], manifest["zip_members"],
                manifest["zip_single_member_archives"], manifest["sevenzip_archives"],
                manifest["sevenzip_members"], manifest["known_files"],
                manifest["scrambled_files"]))
        add("")
        add("| part | files | baseline | baseline wall s | sort wall s (min-max) | ratio "
            "| baseline CPU s | sort CPU s | sort files/s | sort peak RSS MB | load avg |")
        add("|---|---|---|---|---|---|---|---|---|---|---|")
        for part, title, key, tools in PARTS:
            if not figures.has("sort-" + part, n):
                continue
            count = manifest[key]
            base = figures.median("baseline-" + part, n, "wall")
            sort = figures.median("sort-" + part, n, "wall")
            low, high = figures.spread("sort-" + part, n)
            load = figures.load_range("sort-" + part, n)
            add("| %s | %d | %s | %.2f | %.2f (%.2f-%.2f) | %.2f | %.2f | %.2f | %.0f | %.0f "
                "| %.1f-%.1f |" % (
                    title, count, tools, base, sort, low, high, sort / base,
                    figures.median("baseline-" + part, n, "cpu"),
                    figures.median("sort-" + part, n, "cpu"), count / sort,
                    figures.peak_rss("sort-" + part, n), load[0], load[1]))
        if figures.has("sort-all", n):
            sort = figures.median("sort-all", n, "wall")
            low, high = figures.spread("sort-all", n)
            base = sum(figures.median("baseline-" + part, n, "wall") for part, *_ in PARTS)
            base_cpu = sum(figures.median("baseline-" + part, n, "cpu") for part, *_ in PARTS)
            load = figures.load_range("sort-all", n)
            add("| Whole corpus, one sort | %d | the three above | %.2f | %.2f (%.2f-%.2f) | %.2f "
                "| %.2f | %.2f | %.0f | %.0f | %.1f-%.1f |" % (
                    n, base, sort, low, high, sort / base, base_cpu,
                    figures.median("sort-all", n, "cpu"), n / sort,
                    figures.peak_rss("sort-all", n), load[0], load[1]))
        add("")
        add("Files written by the whole-corpus sort: %d of %d." % (figures.outputs("sort-all", n), n))
        add("")
    return lines, figures, sizes, manifests


def targets(figures, sizes, manifests):
    lines = []
    add = lines.append
    largest, smallest = sizes[-1], sizes[0]
    add("### Targets (N = %d, the corpus's own catalogue)" % largest)
    add("")
    add("| target | figure | verdict |")
    add("|---|---|---|")
    for part, title, _, tools in PARTS:
        if part not in TARGETS or not figures.has("sort-" + part, largest):
            continue
        ratio = figures.median("sort-" + part, largest, "wall") / \
            figures.median("baseline-" + part, largest, "wall")
        add("| %s: sort at most %.1f x %s | %.2f x | %s |" % (
            title, TARGETS[part], tools, ratio, verdict(ratio <= TARGETS[part])))
    if figures.has("sort-7z", largest):
        archives = manifests[largest]["sevenzip_archives"]
        members = manifests[largest]["sevenzip_members"]
        sort = figures.median("sort-7z", largest, "wall")
        base = figures.median("baseline-7z", largest, "wall")
        add("| 7z members: cost per archive | %.1f ms per archive (%.1f ms per member); 7z x "
            "alone %.1f ms per archive | stated below |" % (
                1000 * sort / archives, 1000 * sort / members, 1000 * base / archives))
    if len(sizes) > 1 and figures.has("sort-all", largest) and figures.has("sort-all", smallest):
        small = figures.median("sort-all", smallest, "wall") / smallest
        large = figures.median("sort-all", largest, "wall") / largest
        add("| Growth: cost per file at N = %d at most %.1f x that at N = %d | %.3f ms vs %.3f ms:"
            " %.2f x | %s |" % (largest, GROWTH_TARGET, smallest, 1000 * large, 1000 * small,
                                large / small, verdict(large / small <= GROWTH_TARGET)))
    if figures.has("sort-all-shipped", largest):
        rss = figures.peak_rss("sort-all-shipped", largest)
        add("| Peak resident memory under %d MB, shipped catalogue loaded (whole-corpus sort) "
            "| %.0f MB | %s |" % (MEMORY_TARGET_MB, rss, verdict(rss < MEMORY_TARGET_MB)))
    if figures.has("load-shipped-catalogue", 0):
        shipped = figures.median("load-shipped-catalogue", 0, "wall")
        small = figures.median("load-corpus-catalogue", 0, "wall")
        add("| Catalogue cache loads in under %.0f s | %.2f s (a sort of an empty folder "
            "with it: %.2f s, with the %d-file corpus catalogue: %.2f s) | %s |" % (
                LOAD_TARGET_S, shipped - small, shipped, smallest, small,
                verdict(shipped - small < LOAD_TARGET_S)))
        add("| Peak resident memory of that empty sort, shipped catalogue | %.0f MB | %s |" % (
            figures.peak_rss("load-shipped-catalogue", 0),
            verdict(figures.peak_rss("load-shipped-catalogue", 0) < MEMORY_TARGET_MB)))
    add("")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("raw")
    parser.add_argument("work")
    parser.add_argument("--output")
    args = parser.parse_args()
    lines, figures, sizes, manifests = summarize(args.raw, os.path.abspath(args.work))
    lines += targets(figures, sizes, manifests)
    text = "\n".join(lines) + "\n"
    print(text)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as handle:
            handle.write(text)


if __name__ == "__main__":
    main()
