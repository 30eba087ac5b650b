#!/usr/bin/python3
"""Independent reader for the tests: dumps an .xls read by xlrd (formatting_info=True) as JSON.

    xls_dump.py FILE [HEAD_ROWS]

Per sheet: name, nrows, ncols, merged cells, column widths, and the first HEAD_ROWS rows (all
rows when omitted) plus the last two, each cell as [ctype, value, bold, wrap, hidden, fill_rgb].
"""
import json
import sys

import xlrd


def main():
    path = sys.argv[1]
    head = int(sys.argv[2]) if len(sys.argv) > 2 else None
    bk = xlrd.open_workbook(path, formatting_info=True)

    def style(xf_index):
        xf = bk.xf_list[xf_index]
        font = bk.font_list[xf.font_index]
        fill = None
        if xf.background.fill_pattern == 1:
            fill = bk.colour_map.get(xf.background.pattern_colour_index)
        return [font.weight >= 700, bool(xf.alignment.text_wrapped), bool(xf.protection.formula_hidden),
                list(fill) if fill else None]

    sheets = []
    for sh in bk.sheets():
        rows = {}
        wanted = range(sh.nrows) if head is None else sorted(
            set(range(min(head, sh.nrows))) | set(range(max(0, sh.nrows - 2), sh.nrows)))
        for r in wanted:
            rows[str(r)] = [[sh.cell_type(r, c), sh.cell_value(r, c)] + style(sh.cell_xf_index(r, c))
                            for c in range(sh.row_len(r))]
        sheets.append({
            'name': sh.name, 'nrows': sh.nrows, 'ncols': sh.ncols,
            'merged': [list(m) for m in sh.merged_cells],
            'widths': {str(c): ci.width for c, ci in sh.colinfo_map.items()},
            'frozen': bool(sh.panes_are_frozen), 'horz_split': sh.horz_split_pos,
            'rows': rows,
        })
    json.dump({'codepage': bk.codepage, 'sheets': sheets}, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    main()
