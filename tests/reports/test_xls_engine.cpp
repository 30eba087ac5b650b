// The BIFF8 engine against independent readers (xlrd, Gnumeric).
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "XlsOracle.h"
#include "reports/xls/Workbook.h"

using namespace xls;

namespace {
// Without ORVISTA_SOURCE_DIR set the path becomes "/data/<base>.xls", so the tests depend on the
// runner exporting that variable.
QString templatePath(const QString& base) {
    return qEnvironmentVariable("ORVISTA_SOURCE_DIR") + QStringLiteral("/data/") + base +
           QStringLiteral(".xls");
}
// INDEX/DBCELL offsets checked against the records they point at.
QByteArray indexCheck(const QString& path) {
    // The script's two output streams are joined, so a caller comparing with "ok" sees the
    // script's own message on a mismatch. If python3 does not start, the result is empty and the
    // comparison fails too.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {oracle::ScriptDir() + QStringLiteral("xls_index_check.py"), path});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed() + p.readAllStandardError().trimmed();
}
// Despite its name this does not fail the test: it logs the error and returns null, so each caller
// has to follow it with QVERIFY before using the pointer.
std::unique_ptr<Workbook> openOrFail(const QString& path) {
    auto wb = Workbook::open(path);
    if (!wb) qWarning() << wb.error();
    return wb ? std::move(wb.value()) : nullptr;
}
} // namespace

// QtTest runs each private slot as a test, which is why the out() helper sits above the slots
// section. The usual path is to open a template with the engine, edit it, save it into m_dir and
// read the result back through the oracle, so the engine is not judged by its own reader. The
// tests share only that directory, and differing file names keep them independent.
class TestXlsEngine : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString out(const QString& name) { return m_dir.filePath(name); }

  private slots:
    // QtTest calls this once before the first test. XLS_KEEP only has to exist; even an empty
    // value keeps the output files for inspection.
    void initTestCase() {
        if (qEnvironmentVariableIsSet("XLS_KEEP")) {
            m_dir.setAutoRemove(false);
            qInfo() << "files kept in" << m_dir.path();
        }
    }
    void templateSurvivesUntouched_data() {
        // The column name must match the QFETCH variable in templateSurvivesUntouched, which runs
        // once for each row added here.
        QTest::addColumn<QString>("base");
        for (auto b : {"отчет", "список", "список НС и ПВ", "список НС и ПВ уник"})
            QTest::newRow(b) << QString::fromUtf8(b);
    }
    void templateSurvivesUntouched() {
        QFETCH(QString, base);
        const QJsonObject before = oracle::Dump(templatePath(base));
        auto wb = openOrFail(templatePath(base));
        QVERIFY(wb);
        QVERIFY(wb->save(out(QStringLiteral("same.xls"))));
        const QJsonObject after = oracle::Dump(out(QStringLiteral("same.xls")));
        // Two empty dumps would compare equal, so the first one must be shown to hold something.
        QVERIFY(!before.isEmpty());
        QCOMPARE(after, before); // headings, formats, merges, widths, panes
    }

    void cellsFormatsAndFormula() {
        auto wb = openOrFail(templatePath(QStringLiteral("отчет")));
        QVERIFY(wb);
        Worksheet* ws = wb->sheet(0);
        QVERIFY(ws);
        // Rows 0 and 1 are the title and the headings, so index 2 is the first free row for the
        // data below.
        QCOMPARE(ws->usedRows(), 2);
        QCOMPARE(ws->usedCols(), 9);
        const QString title = QStringLiteral("Отчет по ООД с 01.01.2018 по 14.03.2018");
        ws->setText(0, 0, title);
        ws->setText(2, 1, QStringLiteral("ГБУЗ «Больница» — №1"));
        ws->setWrap(2, 1, true);
        // This cell has no wrap set; the later check that it reads back false shows that wrapping
        // B3 does not spread to B4.
        ws->setText(3, 1, QStringLiteral("Latin only é"));
        ws->setNumber(2, 2, 7);
        // RK integers are signed 30-bit, up to 536870911, so this value is the first one past the
        // top.
        ws->setNumber(3, 2, 536870912); // beyond RK's whole-number range
        ws->setNumber(4, 2, -3);
        ws->setNumber(5, 2, 2.5);
        ws->setText(6, 1, QString(40000, QChar(0x0416))); // longer than a cell may hold
        // Indexes are zero-based, so (7, 2) is C8. The range takes in the heading row at C2 and
        // the unwritten C7, and the sum must still come out as just the four numbers: 7 +
        // 536870912 - 3 + 2.5 = 536870918.5.
        QVERIFY(ws->setFormula(7, 2, QStringLiteral("=SUM(C2:C7)")));
        ws->setFormulaHidden(7, 2, true);
        ws->setBold(7, 2, true);
        // Only column 2 has a value in this row, so the other cells must be stored as formatted
        // blanks. At C8 the fill is added to a cell that is already bold and hidden, and must keep
        // both.
        for (int c = 0; c < 9; ++c) {
            ws->setFill(7, c, Rgb{255, 255, 225});
            ws->setBold(7, c, true);
        }
        // Limits are counts, so MaxRows and MaxCols are the first invalid zero-based indexes. The
        // unknown function and the unclosed range must be refused as well, and the row count of 8
        // checked later shows that nothing was left behind in row 9.
        QVERIFY(!ws->setText(MaxRows, 0, QStringLiteral("x")));
        QVERIFY(!ws->setNumber(0, MaxCols, 1));
        QVERIFY(!ws->setFormula(9, 0, QStringLiteral("=FOO(A1)")));
        QVERIFY(!ws->setFormula(9, 0, QStringLiteral("=SUM(A1:")));
        const int xfs = wb->xfCount();
        QVERIFY(xfs < 40); // one bold-filled style, not one per cell
        QVERIFY(wb->save(out(QStringLiteral("cells.xls"))));

        // As compared below, a dumped cell is an array: type at 0 (2 for a number), value at 1,
        // then bold, wrap, formula hidden, and the fill as RGB at 5.
        const QJsonObject d = oracle::Dump(out(QStringLiteral("cells.xls")));
        QCOMPARE(d[QStringLiteral("codepage")].toInt(), 1200);
        QCOMPARE(oracle::Cell(d, 0, 0, 0)[1].toString(), title);
        QCOMPARE(oracle::Cell(d, 0, 2, 1)[1].toString(), QStringLiteral("ГБУЗ «Больница» — №1"));
        QCOMPARE(oracle::Cell(d, 0, 2, 1)[3].toBool(), true);
        QCOMPARE(oracle::Cell(d, 0, 3, 1)[1].toString(), QStringLiteral("Latin only é"));
        QCOMPARE(oracle::Cell(d, 0, 3, 1)[3].toBool(), false);
        QCOMPARE(oracle::Cell(d, 0, 2, 2)[0].toInt(), 2);
        QCOMPARE(oracle::Cell(d, 0, 2, 2)[1].toDouble(), 7.0);
        QCOMPARE(oracle::Cell(d, 0, 3, 2)[1].toDouble(), 536870912.0);
        QCOMPARE(oracle::Cell(d, 0, 4, 2)[1].toDouble(), -3.0);
        QCOMPARE(oracle::Cell(d, 0, 5, 2)[1].toDouble(), 2.5);
        // Over-long text is cut to exactly the limit, not dropped.
        QCOMPARE(oracle::Cell(d, 0, 6, 1)[1].toString().size(), MaxTextLength);
        // xlrd does not calculate formulas, so this number is found only if the engine worked it
        // out and stored it beside the formula.
        const QJsonArray total = oracle::Cell(d, 0, 7, 2);
        QCOMPARE(total[1].toDouble(), 7.0 + 536870912 - 3 + 2.5); // cached result
        QCOMPARE(total[2].toBool(), true);
        QCOMPARE(total[4].toBool(), true);
        for (int c = 0; c < 9; ++c) {
            const QJsonArray cell = oracle::Cell(d, 0, 7, c);
            QCOMPARE(cell[2].toBool(), true);
            QCOMPARE(cell[5].toArray(), (QJsonArray{255, 255, 225}));
        }
        const QJsonObject s0 = d[QStringLiteral("sheets")][0].toObject();
        QCOMPARE(s0[QStringLiteral("nrows")].toInt(), 8);
        // Merged ranges are first row, end row, first column, end column with exclusive ends: row
        // 0 across columns 0 to 8. Widths are in 1/256 of a character, so 40 * 256 means 40
        // characters.
        QCOMPARE(s0[QStringLiteral("merged")].toArray(), (QJsonArray{QJsonArray{0, 1, 0, 9}}));
        QCOMPARE(s0[QStringLiteral("widths")][QStringLiteral("1")].toInt(), 40 * 256);
        QCOMPARE(oracle::Cell(d, 0, 1, 1)[1].toString(), QStringLiteral("Медицинская организация"));
        QCOMPARE(oracle::Cell(d, 0, 1, 1)[2].toBool(), true); // template heading still bold

        const QJsonObject f = oracle::Formulas(out(QStringLiteral("cells.xls")));
        QCOMPARE(f[QStringLiteral("0")][QStringLiteral("C8")].toString(), QStringLiteral("SUM(C2:C7)"));
    }

    // Enough distinct strings, long ones and Cyrillic ones, to cross SST record boundaries in
    // every way: header at a boundary, characters split, a UTF-16 string split.
    void sharedStringsAcrossRecords() {
        auto wb = openOrFail(templatePath(QStringLiteral("список НС и ПВ уник")));
        QVERIFY(wb);
        Worksheet* ws = wb->sheet(0);
        QStringList expected;
        for (int i = 0; i < 3000; ++i) {
            QString s;
            // The number at the end makes each string distinct, so none can share a table entry. Ж
            // needs two bytes per character, and its varying run length (i = 2 gives 1002 of them)
            // shifts where record boundaries fall. The 9000-character strings exceed BIFF8's
            // 8224-byte record limit and must be split by themselves.
            switch (i % 4) {
            case 0:
                s = QStringLiteral("Иванов %1").arg(i);
                break;
            case 1:
                s = QStringLiteral("Smith %1").arg(i);
                break;
            case 2:
                s = QString(1000 + i % 7, QChar(u'Ж')) + QString::number(i);
                break;
            default:
                s = QString(9000, QChar(u'Z')) + QString::number(i);
                break;
            }
            expected << s;
            // One string per row, cycling through columns 1 to 6: i = 7 lands in (8, 2). Row 0 is
            // left alone so its heading can be checked at the end. With about 3000 rows the sheet
            // spans many 32-row blocks, which gives indexCheck real offsets to follow.
            ws->setText(1 + i, 1 + i % 6, s);
        }
        QVERIFY(wb->save(out(QStringLiteral("sst.xls"))));
        QCOMPARE(indexCheck(out(QStringLiteral("sst.xls"))), QByteArray("ok"));
        const QJsonObject d = oracle::Dump(out(QStringLiteral("sst.xls")));
        QVERIFY(!d.isEmpty());
        for (int i = 0; i < 3000; ++i)
            if (oracle::Cell(d, 0, 1 + i, 1 + i % 6)[1].toString() != expected[i])
                QFAIL(qPrintable(QStringLiteral("string %1 differs").arg(i)));
        QCOMPARE(oracle::Cell(d, 0, 0, 2)[1].toString(), QStringLiteral("Фамилия"));
    }

    // Continuation sheets keep the heading and a total over several sheets sums each part.
    void continuationSheetsAndCrossSheetTotal() {
        auto wb = openOrFail(templatePath(QStringLiteral("список НС и ПВ")));
        QVERIFY(wb);
        Worksheet* first = wb->sheet(0);
        // The copy is made before any numbers are written, so it starts from the template's
        // content alone. The test goes on using first afterwards, so appending a sheet must not
        // invalidate existing Worksheet pointers.
        Worksheet* second = wb->appendSheetCopy(0, first->name() + QStringLiteral(" (2)"));
        QVERIFY(second);
        QCOMPARE(wb->sheetCount(), 2);
        first->setNumber(1, 18, 1);
        first->setNumber(2, 18, 1);
        second->setNumber(1, 18, 1);
        // Column 18 is S. The quoted range gives 1 + 1 from the first sheet, and the bare S2 means
        // the sheet holding the formula, adding 1 for a total of 3. The quotes are needed because
        // the sheet name contains spaces.
        QVERIFY(second->setFormula(2, 18, QStringLiteral("=SUM('НС и ПВ'!S2:S3,S2)")));
        // The result has to be available before saving, not only in the written file.
        QCOMPARE(second->numberAt(2, 18), std::optional<double>(3));
        QVERIFY(wb->save(out(QStringLiteral("two.xls"))));
        QCOMPARE(indexCheck(out(QStringLiteral("two.xls"))), QByteArray("ok"));
        const QJsonObject d = oracle::Dump(out(QStringLiteral("two.xls")));
        const QJsonArray sheets = d[QStringLiteral("sheets")].toArray();
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets[1][QStringLiteral("name")].toString(), QStringLiteral("НС и ПВ (2)"));
        QCOMPARE(oracle::Cell(d, 1, 0, 1)[1].toString(), QStringLiteral("Фамилия"));
        QCOMPARE(sheets[1][QStringLiteral("frozen")].toBool(), true);
        QCOMPARE(oracle::Cell(d, 1, 2, 18)[1].toDouble(), 3.0);
        const QJsonObject f = oracle::Formulas(out(QStringLiteral("two.xls")));
        QCOMPARE(f[QStringLiteral("1")][QStringLiteral("S3")].toString(),
                 QStringLiteral("SUM('НС и ПВ'!S2:S3,S2)"));
    }

    // A template saved by another program (Gnumeric: extra property streams, its own record
    // layout) is edited and saved as BIFF8 too.
    void templateFromAnotherWriter() {
        const QString gnum = out(QStringLiteral("gnumeric.xls"));
        // QProcess::execute returns a negative code when the program cannot be started, so a
        // machine without ssconvert fails here.
        QCOMPARE(QProcess::execute(QStringLiteral("ssconvert"),
                                   {QStringLiteral("--export-type=Gnumeric_Excel:excel_biff8"),
                                    templatePath(QStringLiteral("отчет")), gnum}),
                 0);
        auto wb = openOrFail(gnum);
        QVERIFY(wb);
        wb->sheet(0)->setText(2, 1, QStringLiteral("Поликлиника"));
        QVERIFY(wb->sheet(0)->setFormula(3, 2, QStringLiteral("=SUM(C3:C3)")));
        wb->sheet(0)->setFill(3, 2, Rgb{255, 255, 225});
        QVERIFY(wb->save(out(QStringLiteral("gnumeric-out.xls"))));
        const QJsonObject d = oracle::Dump(out(QStringLiteral("gnumeric-out.xls")));
        QCOMPARE(oracle::Cell(d, 0, 2, 1)[1].toString(), QStringLiteral("Поликлиника"));
        QCOMPARE(oracle::Cell(d, 0, 1, 8)[1].toString(), QStringLiteral("Умерли"));
        QCOMPARE(oracle::Cell(d, 0, 3, 2)[5].toArray(), (QJsonArray{255, 255, 225}));
    }

    void badTemplates() {
        const QString good = templatePath(QStringLiteral("отчет"));
        QFile src(good);
        QVERIFY(src.open(QIODevice::ReadOnly));
        const QByteArray bytes = src.readAll();
        // The file object is closed when the lambda returns, so the data is on disk before the
        // caller opens the path.
        auto write = [&](const QString& name, const QByteArray& data) {
            QFile f(out(name));
            f.open(QIODevice::WriteOnly);
            f.write(data);
            return out(name);
        };
        QVERIFY(!Workbook::open(out(QStringLiteral("missing.xls"))));
        QVERIFY(!Workbook::open(write(QStringLiteral("text.xls"), "name;value\nx;1\n")));
        QVERIFY(!Workbook::open(write(QStringLiteral("cut.xls"), bytes.left(bytes.size() / 2))));
        // A well-formed container whose Workbook stream is cut or has a wrong sheet offset.
        auto tree = ReadCompoundFile(good);
        QVERIFY(tree);
        // Each case damages its own copy of the tree, and WriteCompoundFile wraps it in a fresh
        // container. The refusal must therefore come from reading the workbook records, not from
        // the container layer.
        CfbTree cut = tree.value();
        cut.find(QStringLiteral("Workbook"))->data.truncate(1500);
        QVERIFY(WriteCompoundFile(out(QStringLiteral("cutstream.xls")), cut));
        QVERIFY(!Workbook::open(out(QStringLiteral("cutstream.xls"))));
        CfbTree moved = tree.value();
        QByteArray& w = moved.find(QStringLiteral("Workbook"))->data;
        // 0x0085 is the BIFF sheet record type, stored low byte first. The explicit length 2 is
        // needed because the pattern contains a zero byte. Skipping the 4-byte type and size
        // header reaches the low byte of the sheet's stream offset, and adding 20 makes it point
        // away from the sheet's start.
        const qsizetype bs = w.indexOf(QByteArray("\x85\x00", 2));
        QVERIFY(bs > 0);
        w[bs + 4] = char(w[bs + 4] + 20);
        QVERIFY(WriteCompoundFile(out(QStringLiteral("offset.xls")), moved));
        QVERIFY(!Workbook::open(out(QStringLiteral("offset.xls"))));
        // Damaged records anywhere in the stream: refused or read, never a crash, and whatever
        // is read saves again.
        const QByteArray original = tree->find(QStringLiteral("Workbook"))->data;
        // A fixed seed repeats the same damage on every run, so a failing round can be reproduced.
        // Values are taken from bits 8 and up because the lowest byte of such a generator repeats
        // every 256 steps.
        quint32 seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        int opened = 0;
        for (int round = 0; round < 300; ++round) {
            CfbTree damaged = tree.value();
            QByteArray& data = damaged.find(QStringLiteral("Workbook"))->data;
            data = original;
            // One to four writes per round: round 0 makes one, round 3 makes four.
            for (int k = 0; k < 1 + round % 4; ++k)
                data[next() % data.size()] = char(next() >> 8);
            QVERIFY(WriteCompoundFile(out(QStringLiteral("damaged.xls")), damaged));
            auto wb = Workbook::open(out(QStringLiteral("damaged.xls")));
            // Refusal is an acceptable outcome here; only files that open go on to editing and
            // saving.
            if (!wb) continue;
            ++opened;
            if (Worksheet* ws = wb.value()->sheet(wb.value()->firstWorksheet())) {
                ws->setText(3, 1, QStringLiteral("Проверка"));
                ws->setBold(3, 1, true);
                ws->setFill(3, 1, Rgb{255, 255, 225});
                (void)ws->setFormula(4, 2, QStringLiteral("=SUM(C1:C4)"));
            }
            QVERIFY(wb.value()->save(out(QStringLiteral("damaged-out.xls"))));
        }
        // If the engine refused every damaged file, the edit and save steps above would never have
        // run and the loop would prove nothing.
        QVERIFY(opened > 0);
        QFile locked(write(QStringLiteral("locked.xls"), bytes));
        locked.setPermissions(QFileDevice::Permissions());
        // Opening the file directly first shows whether the cleared permissions have any effect
        // for this user; where they do not, the check is skipped.
        if (!QFile(out(QStringLiteral("locked.xls"))).open(QIODevice::ReadOnly)) // root reads anything
            QVERIFY(!Workbook::open(out(QStringLiteral("locked.xls"))));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestXlsEngine)
#include "test_xls_engine.moc"
