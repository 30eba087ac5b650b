#!/usr/bin/python3
"""Fails when a source file includes a room above its own.

Rooms depend downwards only: app -> ui -> register, reports, maintenance -> data -> platform -> model;
server/ may use nothing of the client but src/model.
Usage: check_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

RANK = {"model": 0, "platform": 1, "data": 2, "register": 3, "reports": 3, "maintenance": 3, "ui": 4, "app": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
WIDGETS = re.compile(r'^\s*#\s*include\s*<(QtWidgets/|Q(Widget|Dialog|MainWindow|MessageBox|Application|LineEdit|PushButton|Label|TableView|ComboBox)\b)', re.M)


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
        for inc in INCLUDE.findall(text):
            room = inc.split("/")[0]
            if room in RANK and RANK[room] > RANK[own]:
                faults.append(f"{rel}: includes {inc}, a room above {own}/")
        if RANK[own] < RANK["ui"] and WIDGETS.search(text):
            faults.append(f"{rel}: includes a widget header below ui/")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
