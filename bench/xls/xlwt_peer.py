#!/usr/bin/python3
"""The peer writer: python3-xlwt writes the same drug-lines cells as bench_xls.

    xlwt_peer.py ROWS OUT.xls   → prints the seconds spent writing and saving
"""
import sys
import time

import xlwt

from rows import row_values  # noqa: E402  (same folder)


def main():
    n, out = int(sys.argv[1]), sys.argv[2]
    start = time.perf_counter()
    wb = xlwt.Workbook(encoding='utf-8')
    ws = wb.add_sheet('НС и ПВ')
    for c, h in enumerate(['№', 'Фамилия', 'Имя', 'Отчество', 'Дата рождения', 'Пол', 'Район',
                           'Населенный пункт', 'Улица', 'Дом', 'Квартира', 'Диагноз, МКБ-10',
                           'Дата включения', 'Дата назначения', 'Дата окончания', 'Ответственное лицо',
                           'Препарат', 'Форма выпуска', 'Количество назначений', 'Количество']):
        ws.write(0, c, h)
    for r in range(1, n + 1):
        row = ws.row(r)
        for c, v in enumerate(row_values(r)):
            if v != '':
                row.write(c, v)
        if r % 1000 == 0:
            ws.flush_row_data()
    wb.save(out)
    print('%.3f' % (time.perf_counter() - start))


if __name__ == '__main__':
    main()
