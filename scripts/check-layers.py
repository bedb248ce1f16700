#!/usr/bin/env python3
"""Fails when engine code includes a layer above its own or widget code.

Layers, lowest first; a file may include its own layer and lower ones:
  0  src/classes/base           errors, stop requests, program folders, SQLite
  1  src/functions, settings    name and path helpers (include base only)
  2  src/classes/files          writing, staging, hashing, the hash cache
  3  src/classes/records        games, releases, files, cheats and their I/O
  4  src/classes/archives       reading and changing archives
  5  src/classes/catalogue      the catalogue, its reader and builder
  6  src/classes/sort           sorting, bundling, options, the audit
The engine (all of the above) never includes widget code: QtWidgets, QWidget,
QDialog and the other widget classes, src/gui or a form's ui_*.h. The front ends (src/gui, src/cli) may include any layer.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent / "src"
LAYERS = {
    "classes/base": 0,
    "functions": 1,
    "settings.h": 1,
    "settings.cpp": 1,
    "classes/files": 2,
    "classes/records": 3,
    "classes/archives": 4,
    "classes/catalogue": 5,
    "classes/sort": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
WIDGETS = re.compile(
    r"^(QtWidgets/|gui/|ui_)"
    r"|^Q(Widget|Dialog|MainWindow|Application|MessageBox|Menu|Label|Action|Icon|Pixmap|Painter)$"
    r"|^Q\w+(Widget|Dialog|Edit|Button|Box|Layout|Bar)$"
)


def layer_of(relative):
    for prefix, layer in LAYERS.items():
        if relative == prefix or relative.startswith(prefix + "/"):
            return prefix, layer
    return None, None


def main():
    failures = []
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(ROOT).as_posix()
        own_prefix, own_layer = layer_of(relative)
        if own_prefix is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(2)
            where = f"src/{relative}:{number}: includes {included}"
            if WIDGETS.search(included):
                failures.append(f"{where} (widget code in the engine)")
                continue
            if match.group(1) != '"':
                continue
            prefix, layer = layer_of(included)
            if prefix is not None and layer > own_layer:
                failures.append(f"{where} ({prefix} is above {own_prefix})")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
