#!/usr/bin/python3
"""Checks every worksheet's INDEX and DBCELL records against the records they point at.

    xls_index_check.py FILE   → prints "ok" or the first problem found
"""
import struct
import sys

import xlrd
from xlrd import compdoc

CELLS = {0x0006, 0x00FD, 0x0203, 0x027E, 0x00BD, 0x0201, 0x00BE, 0x0205, 0x0204, 0x00D6}


def rec(s, pos):
    rid, ln = struct.unpack_from('<HH', s, pos)
    return rid, ln, pos + 4


def check(path):
    with open(path, 'rb') as f:
        cd = compdoc.CompDoc(f.read(), logfile=open('/dev/null', 'w'))
    s = cd.get_named_stream('Workbook')
    bk = xlrd.open_workbook(path)
    offsets = [sh._position for sh in bk.sheets()] if hasattr(bk.sheets()[0], '_position') else None
    pos, sheets = 0, []
    while pos < len(s):
        rid, ln, data = rec(s, pos)
        if rid == 0x0085:
            sheets.append(struct.unpack_from('<I', s, data)[0])
        if rid == 0x000A:
            break
        pos = data + ln
    for n, start in enumerate(sheets):
        rid, ln, data = rec(s, start)
        rid2, ln2, data2 = rec(s, data + ln)
        if rid2 != 0x020B:
            return 'sheet %d: no INDEX after BOF' % n
        _, mic, mac, ibxf = struct.unpack_from('<IIII', s, data2)
        dbcells = struct.unpack_from('<%dI' % ((ln2 - 16) // 4), s, data2 + 16)
        if ibxf and rec(s, ibxf)[0] != 0x0055:
            return 'sheet %d: ibXF does not point at DEFCOLWIDTH' % n
        rows_seen = []
        for db in dbcells:
            rid, ln, d = rec(s, db)
            if rid != 0x00D7:
                return 'sheet %d: INDEX entry %d is not a DBCELL' % (n, db)
            back = struct.unpack_from('<I', s, d)[0]
            first_row = db - back
            if rec(s, first_row)[0] != 0x0208:
                return 'sheet %d: DBCELL at %d does not point back at a ROW' % (n, db)
            offs = struct.unpack_from('<%dH' % ((ln - 4) // 2), s, d + 4)
            rows = [struct.unpack_from('<H', s, first_row + 4 + 20 * i)[0] for i in range(len(offs))]
            rows_seen += rows
            at = first_row + 20
            for i, off in enumerate(offs):
                at += off
                r_id, r_ln, r_d = rec(s, at)
                if r_id in CELLS:
                    if struct.unpack_from('<H', s, r_d)[0] != rows[i]:
                        return 'sheet %d: DBCELL offset %d lands in another row' % (n, i)
        if rows_seen and (min(rows_seen) != mic or max(rows_seen) + 1 != mac):
            return 'sheet %d: INDEX rows %d..%d, ROW records %d..%d' % (n, mic, mac, min(rows_seen), max(rows_seen) + 1)
    return 'ok'


if __name__ == '__main__':
    print(check(sys.argv[1]))
