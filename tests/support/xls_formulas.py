#!/usr/bin/python3
"""Formula text as Gnumeric reads it: ssconvert FILE.xls → xlsx, then the <f> of every cell.

    xls_formulas.py FILE   →   {"<sheet index>": {"C12": "SUM(C2:C11)", …}, …}
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile


def main():
    src = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'out.xlsx')
        subprocess.run(['ssconvert', src, out], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        result = {}
        with zipfile.ZipFile(out) as z:
            for name in z.namelist():
                m = re.match(r'xl/worksheets/sheet(\d+)\.xml$', name)
                if not m:
                    continue
                xml = z.read(name).decode('utf-8')
                cells = {}
                for cm in re.finditer(r'<c r="([A-Z]+\d+)"[^>]*?(?:/>|>(.*?)</c>)', xml, re.S):
                    f = re.search(r'<f>([^<]*)</f>', cm.group(2) or '')
                    if f:
                        cells[cm.group(1)] = f.group(1).replace('&apos;', "'").replace('&amp;', '&')
                result[str(int(m.group(1)) - 1)] = cells
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    main()
