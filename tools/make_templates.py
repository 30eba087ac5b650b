#!/usr/bin/python3
"""Generates the report templates shipped in data/ (run with Debian's python3 + xlwt).

    /usr/bin/python3 tools/make_templates.py [OUTDIR]

A deployment may replace these files with its own; the program only relies on the rows
each report expects the template to occupy (title + heading rows for "отчет", one
heading row for the lists).
"""
import os
import sys

import xlwt

HEAD = xlwt.easyxf(
    'font: bold on, name Arial, height 200; '
    'align: wrap on, horiz center, vert center; '
    'borders: left thin, right thin, top thin, bottom thin; '
    'pattern: pattern solid, fore_colour light_turquoise')
TITLE = xlwt.easyxf('font: bold on, name Arial, height 280; align: horiz center, vert center')


def heading_sheet(wb, name, headings, widths, head_row, freeze_rows):
    ws = wb.add_sheet(name)
    for c, (text, width) in enumerate(zip(headings, widths)):
        ws.write(head_row, c, text, HEAD)
        ws.col(c).width = width * 256
    ws.row(head_row).height_mismatch = True
    ws.row(head_row).height = 20 * 42
    ws.set_panes_frozen(True)
    ws.set_horz_split_pos(freeze_rows)
    ws.set_remove_splits(True)
    return ws


def make_report(path):
    wb = xlwt.Workbook(encoding='utf-8')
    headings = ['№', 'Медицинская организация', 'Всего направлено', 'Явились в ООД',
                'Не явились, до 30 дней', 'Не явились, более 30 дней',
                'Не явились, отказ или смерть', 'Отказ от лечения', 'Умерли']
    widths = [5, 40, 12, 12, 14, 14, 16, 12, 10]
    ws = heading_sheet(wb, 'Отчет', headings, widths, 1, 2)
    ws.write_merge(0, 0, 0, 8, 'Отчет по ООД', TITLE)
    ws.row(0).height_mismatch = True
    ws.row(0).height = 20 * 24
    wb.save(path)


def make_register(path):
    wb = xlwt.Workbook(encoding='utf-8')
    headings = ['№', 'Примечание', 'Фамилия', 'Имя', 'Отчество', 'Дата рожд.', 'Пол', 'Район',
                'Населенный пункт', 'Улица', 'Дом', 'Квартира', 'Дата направления',
                'Направивший врач', 'Предположительный диагноз, МКБ-10',
                'Как подтвержден диагноз', 'Рентгенография', 'УЗИ', 'ФГДС', 'Колоноскопия',
                'Флюорография', 'Комментарий МО', 'Дата явки', 'Принявший врач',
                'Окончательный диагноз, МКБ-10', 'Направлен на лечение', 'Стадия',
                'Комментарий ООД', 'Окончание лечения', 'Характер лечения', 'Место лечения',
                'Методы лечения', 'Рекомендации по дальнейшему ведению']
    widths = [6, 12, 16, 14, 16, 11, 5, 16, 18, 18, 7, 8, 11, 24, 14, 20, 11, 11, 11, 11, 11,
              30, 11, 24, 14, 20, 8, 30, 11, 18, 16, 18, 30]
    heading_sheet(wb, 'Список', headings, widths, 0, 1)
    wb.save(path)


def make_drug_lines(path):
    wb = xlwt.Workbook(encoding='utf-8')
    headings = ['№', 'Фамилия', 'Имя', 'Отчество', 'Дата рождения', 'Пол', 'Район',
                'Населенный пункт', 'Улица', 'Дом', 'Квартира', 'Диагноз, МКБ-10',
                'Дата включения', 'Дата назначения', 'Дата окончания', 'Ответственное лицо',
                'Препарат', 'Форма выпуска', 'Количество назначений', 'Количество']
    widths = [7, 16, 14, 16, 11, 5, 16, 18, 18, 7, 8, 10, 11, 11, 11, 24, 24, 20, 11, 10]
    heading_sheet(wb, 'НС и ПВ', headings, widths, 0, 1)
    wb.save(path)


def make_drug_patients(path):
    wb = xlwt.Workbook(encoding='utf-8')
    headings = ['№', 'СНИЛС', 'Фамилия', 'Имя', 'Отчество', 'Дата рождения', 'Дата включения']
    widths = [7, 16, 18, 16, 18, 13, 13]
    heading_sheet(wb, 'НС и ПВ уник', headings, widths, 0, 1)
    wb.save(path)


QUALITY_KINDS = ['Пол и локализация', 'Возраст', 'Порядок дат', 'Стадия', 'Смена локализации',
                 'Возможные дубликаты']


def make_quality(path):
    # The summary first (the sheet a spreadsheet opens on), then one sheet per check kind, found
    # by their names.
    wb = xlwt.Workbook(encoding='utf-8')
    headings = ['№', 'Медицинская организация', 'Записей'] + QUALITY_KINDS + [
        'Записей с замечаниями', 'Доля, %']
    widths = [5, 40, 10] + [14] * len(QUALITY_KINDS) + [14, 10]
    ws = heading_sheet(wb, 'Сводка', headings, widths, 1, 2)
    ws.write_merge(0, 0, 0, len(headings) - 1, 'Контроль качества', TITLE)
    ws.row(0).height_mismatch = True
    ws.row(0).height = 20 * 24
    for kind in QUALITY_KINDS:
        heading_sheet(wb, kind, ['№', 'Медицинская организация', 'Номер записи', 'Пациент', 'Замечание'],
                      [6, 40, 10, 40, 80], 0, 1)
    wb.save(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data')
    os.makedirs(out, exist_ok=True)
    make_report(os.path.join(out, 'отчет.xls'))
    make_register(os.path.join(out, 'список.xls'))
    make_drug_lines(os.path.join(out, 'список НС и ПВ.xls'))
    make_drug_patients(os.path.join(out, 'список НС и ПВ уник.xls'))
    make_quality(os.path.join(out, 'контроль качества.xls'))


if __name__ == '__main__':
    main()
