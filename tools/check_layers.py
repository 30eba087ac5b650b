#!/usr/bin/python3
"""Fails when a source file includes a room above its own.

Rooms depend downwards only: app -> ui -> register, reports, maintenance -> data -> platform -> model;
server/ may use nothing of the client but src/model. Inside ui/: main (the window that assembles the
screens) -> each screen (card, drugs, doctors, maintenance) -> common; a screen includes no other screen.
Usage: check_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

RANK = {"model": 0, "platform": 1, "data": 2, "register": 3, "reports": 3, "maintenance": 3, "ui": 4, "app": 5}
UI_RANK = {"common": 0, "card": 1, "drugs": 1, "doctors": 1, "maintenance": 1, "main": 2}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
WIDGETS = re.compile(r'^\s*#\s*include\s*<(QtWidgets/|Q(Widget|Dialog|MainWindow|MessageBox|Application|LineEdit|PushButton|Label|TableView|ComboBox)\b)', re.M)


def ui_faults(rel: pathlib.PurePath, includes: list) -> list:
    """Sub-rooms of ui/: an include of a higher rank, or of another screen, is a fault."""
    if len(rel.parts) < 4:
        return [f"{rel}: not in a room of ui/ ({', '.join(UI_RANK)})"]
    own = rel.parts[2]
    if own == "resources":
        return []
    if own not in UI_RANK:
        return [f"{rel}: not in a room of ui/ ({', '.join(UI_RANK)})"]
    faults = []
    for inc in includes:
        parts = inc.split("/")
        if parts[0] != "ui" or len(parts) < 3:
            continue
        room = parts[1]
        if room not in UI_RANK:
            faults.append(f"{rel}: includes {inc}, not a room of ui/")
        elif UI_RANK[room] > UI_RANK[own]:
            faults.append(f"{rel}: includes {inc}, a room above ui/{own}/")
        elif UI_RANK[room] == UI_RANK[own] and room != own:
            faults.append(f"{rel}: includes {inc}, another screen (screens meet only in ui/main/)")
    return faults


def main(root: pathlib.Path) -> int:
    faults = []
    for path in sorted(list((root / "src").rglob("*")) + list((root / "server").rglob("*"))):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        rel = path.relative_to(root)
        text = path.read_text(encoding="utf-8")
        if rel.parts[0] == "server":
            for inc in INCLUDE.findall(text):
                room = inc.split("/")[0]
                if room in RANK and room != "model":
                    faults.append(f"{rel}: includes {inc} (the server may use only model/)")
            continue
        own = rel.parts[1]
        if own not in RANK:
            faults.append(f"{rel}: not in a known room ({', '.join(RANK)})")
            continue
        includes = INCLUDE.findall(text)
        for inc in includes:
            room = inc.split("/")[0]
            if room in RANK and RANK[room] > RANK[own]:
                faults.append(f"{rel}: includes {inc}, a room above {own}/")
        if own == "ui":
            faults += ui_faults(rel, includes)
        if RANK[own] < RANK["ui"] and WIDGETS.search(text):
            faults.append(f"{rel}: includes a widget header below ui/")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
