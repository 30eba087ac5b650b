// The headless exports (`orvista export …`) against a seeded orvista-server; every produced file
// is read back by xlrd and Gnumeric.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestServer.h"
#include "WireClient.h"
#include "XlsOracle.h"
#include "model/AuthCrypto.h"
#include "model/TimeLog.h"

namespace {

// A moment in the register's time format. QDateTime takes a date and time without a zone as local
// time, and run() passes this process's environment on, so the program under test works in the
// same zone.
qint64 stamp(int y, int m, int d, int h, int mi, int s) {
    return TimeLog::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, mi, s)));
}
// The yyyy-MM-dd form in which the records below hold their dates.
QString iso(QDate d) {
    return d.toString(Qt::ISODate);
}

// The result of one export. On success out is the path of the written workbook, which the tests
// hand straight to the oracle; exitCode is -1 if the program crashed.
struct Run {
    int exitCode = -1;
    QString out, err;
};

} // namespace

// The tests read the register that initTestCase fills and check exact counts of it. Qt Test runs
// them in the order they are declared, so seventyThousandLines(), which deletes the prescriptions
// and adds 7,000 patients, has to stay last.
class TestExportCommand : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    QTemporaryDir m_work; // config.xml, the export folder
    QString m_exe;

    // Through the service account's SQL, as a site changes its register: the register's triggers
    // (its history of changes) call a function only orvista-server has, so the sqlite3 shell
    // cannot change or delete its records.
    bool sql(const QString& script) {
        // Each call signs in anew and posts the whole script as one body, so a script may hold
        // many statements. A refused login gives false without a word; a refused script also
        // prints the server's status and answer.
        WireClient service(m_server->host(), m_server->port());
        if (!service.login("SERVICE", AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024"))))
            return false;
        const WireAnswer a = service.call("POST", "/root", script.toUtf8());
        if (a.status != 200) qWarning() << a.status << a.body;
        return a.status == 200;
    }

    // Puts "export" before the arguments, so callers pass the report and its options only. No
    // server is named: the program runs in m_work and finds the address in the config.xml there. A
    // different exe brings its own data folder with it.
    Run run(const QStringList& args, const QString& exe = {}) {
        QProcess p;
        p.setWorkingDirectory(m_work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVISTA_DEPLOYMENT"), m_server->deploymentPath());
        p.setProcessEnvironment(env);
        p.start(exe.isEmpty() ? m_exe : exe, QStringList{QStringLiteral("export")} + args);
        p.waitForFinished(300000);
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                   QString::fromUtf8(p.readAllStandardError())};
    }
    QString outDir() const { return m_work.filePath(QStringLiteral("out")); }

  private slots:
    void initTestCase() {
        m_exe = qEnvironmentVariable("ORVISTA_BIN_DIR") + QStringLiteral("/orvista");
        QVERIFY(QFileInfo(m_exe).isExecutable());
        m_server = TestServer::startDemo(0);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        // Points the program at the test server's port. It must be in place before the first
        // run(), since none of the exports here passes --server.
        QFile cfg(m_work.filePath(QStringLiteral("config.xml")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("<?xml version=\"1.0\" "
                                 "encoding=\"UTF-8\"?>\n<config><connection><ip>127.0.0.1</ip><port>%1</"
                                 "port></connection></config>\n")
                      .arg(m_server->port())
                      .toUtf8());
        cfg.close();

        // SQLite's date('now') is in UTC, so today is taken in UTC too. With the local date,
        // records 2 and 4, which sit on either side of the 30-day limit, could change columns near
        // midnight.
        const QDate today = QDateTime::currentDateTimeUtc().date(); // the server's date('now')
        // Organisation 1 "ГП №1", 2 "ГП №2", 3 "ГП №3"; doctor 1 ОРЛОВ НИКОЛАЙ СЕРГЕЕВИЧ, ЭНДОСКОПИСТ (MO 1);
        // diagnoses 1 C00.0, 2 C01; confirmation 1 ГИСТОЛОГИЧЕСКИ; drugs 1 МОРФИН, 2 МСТ КОНТИНУС.
        const QString cols = QStringLiteral("ID, Created, MO, Fam, Im, Ot, Sex, Dr, SS, DateMO, VrachMO, "
                                            "DSPred, Podtv, DateKOD, VrachKOD, DSOkon, Naprav, "
                                            "CommentMO, CommentKOD, Rekomend, LechHar, LechMesto, LechMetod, "
                                            "Status, DateLSLastNazn, ObslFLG");
        QStringList rows;
        // Adds one INSERT to rows. The first three columns come from the arguments and rest
        // supplies the other 23 in the order of cols, from Fam to ObslFLG. Nothing is sent until
        // all the rows have been collected.
        auto rec = [&](int id, qint64 created, int mo, const QString& rest) {
            rows << QStringLiteral("INSERT INTO Recs(%1) VALUES(%2, %3, %4, %5);")
                        .arg(cols)
                        .arg(id)
                        .arg(created)
                        .arg(mo)
                        .arg(rest);
        };
        // Statistics period 01.03.2018 – 14.03.2018.
        rec(1, stamp(2018, 3, 1, 0, 0, 0), 1,
            QStringLiteral("'ИВАНОВА', 'АННА', 'ПЕТРОВНА', 'Ж', '1950-02-03', '111-222-333 44', "
                           "'2018-02-20', 1, 1, 1, '2018-03-02', 2, 2, 1, "
                           "'долгий комментарий МО', 'комментарий ООД', 'наблюдение', 2, 1, 5, NULL, "
                           "'2018-03-09', '2018-02-10T10:30:00'"));
        // Created in the last second of the period, so it counts only if the end date covers its
        // whole day. Its DateMO lies exactly 30 days back, the last day that is still within the
        // limit. DSPred 0 matches no diagnosis: the statistics count the record, the register
        // leaves it out.
        rec(2, stamp(2018, 3, 14, 23, 59, 59), 1,
            QStringLiteral("'БЕЗ', 'ДИАГНОЗА', '', 'М', '1960-01-01', '', '%1', 1, 0, 1, '', 0, 0, 0, '', "
                           "'', '', 0, 0, 0, NULL, '', ''")
                .arg(iso(today.addDays(-30))));
        // One second after record 2 and already outside the period.
        rec(3, stamp(2018, 3, 15, 0, 0, 0), 1,
            QStringLiteral("'ПОЗЖЕ', 'ПЕРИОДА', '', 'М', '', '', '2018-03-15', 1, 1, 1, '', 0, 0, 0, '', '', "
                           "'', 0, 0, 0, NULL, '', ''"));
        // DateMO is 31 days back and DateKOD is empty: one day over the limit, so overdue.
        rec(4, stamp(2018, 3, 10, 12, 0, 0), 2,
            QStringLiteral("'ПРОСРОЧЕН', 'А', 'Б', 'М', '', '', '%1', 3, 1, 1, '', 0, 0, 0, '', '', '', 0, "
                           "0, 0, 0, NULL, ''")
                .arg(iso(today.addDays(-31))));
        // Status 1 is a refusal. Without a DateKOD this record also makes up the "other" column of
        // its organisation, although its DateMO is long past.
        rec(5, stamp(2018, 3, 10, 12, 0, 0), 2,
            QStringLiteral("'ОТКАЗ', 'В', 'Г', 'Ж', '', '', '2018-03-01', 3, 1, 1, '', 0, 0, 0, '', '', '', "
                           "0, 0, 0, 1, NULL, ''"));
        // One second before the period begins, and the only record of organisation 3, which
        // therefore must not appear in the statistics at all.
        rec(6, stamp(2018, 2, 28, 23, 59, 59), 3,
            QStringLiteral("'РАНЬШЕ', 'Д', 'Е', 'Ж', '', '', '2018-02-01', 3, 1, 1, '', 0, 0, 0, '', '', '', "
                           "0, 0, 0, 0, NULL, ''"));
        // Status 2 is a death. Having a DateKOD as well, the record counts both as died and as
        // seen by the dispensary.
        rec(7, stamp(2018, 3, 11, 8, 0, 0), 2,
            QStringLiteral("'УМЕР', 'Ж', 'З', 'М', '', '', '2018-03-01', 3, 1, 1, '2018-03-05', 0, 0, 0, '', "
                           "'', '', 0, 0, 0, 2, NULL, ''"));
        // Two more refusals and deaths, with the dispensary's date: refused, died and "other" then
        // differ, so a report that swaps two of those sub-queries shows it.
        rec(10, stamp(2018, 3, 12, 8, 0, 0), 2,
            QStringLiteral("'ОТКАЗ', 'И', 'К', 'Ж', '', '', '2018-03-01', 3, 1, 1, '2018-03-06', 0, 0, 0, "
                           "'', '', '', 0, 0, 0, 1, NULL, ''"));
        rec(11, stamp(2018, 3, 12, 9, 0, 0), 2,
            QStringLiteral("'УМЕР', 'Л', 'М', 'М', '', '', '2018-03-01', 3, 1, 1, '2018-03-07', 0, 0, 0, '', "
                           "'', '', 0, 0, 0, 2, NULL, ''"));
        rec(12, stamp(2018, 3, 13, 9, 0, 0), 2,
            QStringLiteral("'УМЕР', 'Н', 'О', 'Ж', '', '', '2018-03-01', 3, 1, 1, '2018-03-08', 0, 0, 0, '', "
                           "'', '', 0, 0, 0, 2, NULL, ''"));
        // The counterpart of record 2: a diagnosis, but Podtv 0, which matches no confirmation. It
        // too is counted by the statistics and left out of the register.
        rec(8, stamp(2018, 3, 5, 9, 0, 0), 1,
            QStringLiteral("'БЕЗ', 'ПОДТВЕРЖДЕНИЯ', '', 'М', '', '', '2018-03-05', 1, 1, 0, '', 0, 0, 0, '', "
                           "'', '', 0, 0, 0, NULL, NULL, ''"));
        // Without a DateKOD and with a DateMO of 2018, so overdue. It has no birth date and no
        // final diagnosis, which shows how each report prints a missing value.
        rec(9, stamp(2018, 3, 6, 9, 0, 0), 1,
            QStringLiteral("'ПЕТРОВ', 'ПЁТР', '', 'М', '', '222', '2018-03-06', 1, 2, 1, '', 0, 0, 0, '', "
                           "'', '', 5, 5, 0, NULL, '2018-03-07', ''"));
        // Source is the record and Dest the drug. Drug 999 does not exist, yet its line must still
        // be listed, and its date is the earliest of record 1. Record 4 gets a line while its
        // DateLSLastNazn is NULL; drugLists() expects it in neither list.
        rows << QStringLiteral("INSERT INTO RecsLS(Source, Dest, DateNazn, DateOkon, Count) VALUES"
                               "(1, 1, '2018-03-05', '2018-03-20', 2), (1, 2, '2018-03-02', '2018-03-10', "
                               "1), (1, 1, '2018-03-09', '', 3),"
                               "(1, 999, '2018-03-01', '', 1), (9, 2, '2018-03-07', '2018-03-17', 5), (4, 1, "
                               "'2018-03-01', '', 1);");
        // Issue lines: the client stores their DateNazn as the unset date ''.
        rows << QStringLiteral("INSERT INTO RecsLS(Source, Dest, DateNazn, DateOkon, Count, DateVipis) VALUES"
                               "(1, 1, '', '', 2, '2018-03-06'), (9, 2, '', '', 5, '2018-03-08');");
        // Clears the demo's own records first, so that every count below can be worked out from
        // the rows above. All of it goes to the server as one script.
        QVERIFY(sql(QStringLiteral("DELETE FROM RecsLS; DELETE FROM Recs;\n") + rows.join(u'\n')));
    }

    void statistics() {
        // The two dates are written in different forms on purpose of coverage: both yyyy-MM-dd and
        // dd.MM.yyyy have to be accepted.
        const Run r = run({"statistics", "--from", "2018-03-01", "--to", "14.03.2018", "--out", outDir()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(outDir() + QStringLiteral("/отчет ")), qPrintable(r.out));
        QVERIFY(r.out.endsWith(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) +
                               QStringLiteral(".xls")));
        // The oracle counts sheets, rows and columns from 0. Of a cell, [0] is xlrd's type, 1 for
        // text and 2 for a number, and [1] is the value.
        const QJsonObject d = oracle::Dump(r.out);
        QCOMPARE(oracle::Cell(d, 0, 0, 0)[1].toString(),
                 QStringLiteral("Отчет по ООД с 01.03.2018 по 14.03.2018"));
        QCOMPARE(oracle::Cell(d, 0, 1, 1)[1].toString(), QStringLiteral("Медицинская организация"));
        // Title, header, two organisations and the totals. A sixth row would mean that
        // organisation 3 had slipped in.
        QCOMPARE(d["sheets"][0]["nrows"].toInt(), 5);
        // all, kod, within 30 days, overdue, other, refused, died
        const QMap<QString, QList<int>> expected{{QStringLiteral("ГП №1"), {4, 1, 1, 2, 0, 0, 0}},
                                                 {QStringLiteral("ГП №2"), {6, 4, 0, 1, 1, 2, 3}}};
        // By record, the first organisation has 1, 2, 8 and 9: one seen (1), one within 30 days
        // (2), two overdue (8, 9). The second has 4, 5, 7, 10, 11 and 12: four seen (7, 10, 11,
        // 12), one overdue (4), one other (5). The first column is the sum of the next four, 4 = 1
        // + 1 + 2 + 0 and 6 = 4 + 0 + 1 + 1; refused and died overlap with them.
        QList<int> totals(7, 0);
        // The organisations may come in either order, so the figures are looked up by name. Only
        // the running number in the first column is tied to the row.
        for (int row = 2; row <= 3; ++row) {
            const QString name = oracle::Cell(d, 0, row, 1)[1].toString();
            QVERIFY2(expected.contains(name), qPrintable(name));
            QCOMPARE(oracle::Cell(d, 0, row, 0)[1].toDouble(), double(row - 1));
            for (int k = 0; k < 7; ++k) {
                QCOMPARE(oracle::Cell(d, 0, row, 2 + k)[0].toInt(), 2);
                QCOMPARE(oracle::Cell(d, 0, row, 2 + k)[1].toDouble(), double(expected[name][k]));
                totals[k] += expected[name][k];
            }
        }
        QCOMPARE(oracle::Cell(d, 0, 4, 0)[1].toString(), QStringLiteral("Итого"));
        const QJsonObject f = oracle::Formulas(r.out)["0"].toObject();
        // Each total is checked twice, as the stored value and as the formula. For k = 0 the
        // column is C, the cell is C5 and the formula SUM(C2:C4), with a stored value of 4 + 6 =
        // 10. The range starts at the header in row 2, whose text SUM passes over.
        for (int k = 0; k < 7; ++k) {
            const QJsonArray cell = oracle::Cell(d, 0, 4, 2 + k);
            QCOMPARE(cell[1].toDouble(), double(totals[k]));
            QCOMPARE(cell[2].toBool(), true);
            QCOMPARE(cell[5].toArray(), (QJsonArray{255, 255, 225}));
            const QString col = QString(QChar(u'C' + k));
            QCOMPARE(f[col + QStringLiteral("5")].toString(),
                     QStringLiteral("SUM(") + col + QStringLiteral("2:") + col + QStringLiteral("4)"));
        }
        // One day: the end bound is 23:59:59 of that day.
        const Run oneDay =
            run({"statistics", "--from", "2018-03-14", "--to", "2018-03-14", "--out", outDir()});
        QCOMPARE(oneDay.exitCode, 0);
        const QJsonObject d1 = oracle::Dump(oneDay.out);
        // Record 2, created at 23:59:59, is the only one of that day. An end bound at midnight
        // would lose it, and one a second later would let in record 3.
        QCOMPARE(oracle::Cell(d1, 0, 2, 1)[1].toString(), QStringLiteral("ГП №1"));
        QCOMPARE(oracle::Cell(d1, 0, 2, 2)[1].toDouble(), 1.0);
    }

    void noRowsNoFile() {
        // statistics() has left workbooks here, which the check for an empty folder would
        // otherwise find.
        QDir(outDir()).removeRecursively();
        // The period is reversed. That is no usage error but a selection without rows, so the
        // answer is 3 and not 64.
        const Run r = run({"statistics", "--from", "2018-03-14", "--to", "2018-03-01", "--out", outDir()});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QStringLiteral("Данные отсутствуют"));
        QVERIFY(QDir(outDir()).entryList(QDir::Files).isEmpty());
        // Organisation 3 has records, none in the period.
        const Run reg =
            run({"register", "--mo", "3", "--from", "2018-03-01", "--to", "2018-03-14", "--out", outDir()});
        QCOMPARE(reg.exitCode, 3);
    }

    // The quality workbook of one organisation over the period: its summary row counts its records;
    // it takes no --kind.
    void quality() {
        const Run r =
            run({"quality", "--mo", "2", "--from", "2018-03-01", "--to", "2018-03-14", "--out", outDir()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(outDir() + QStringLiteral("/контроль качества ")), qPrintable(r.out));
        const QJsonObject d = oracle::Dump(r.out);
        QCOMPARE(oracle::Cell(d, 0, 0, 0)[1].toString(),
                 QStringLiteral("Контроль качества с 01.03.2018 по 14.03.2018"));
        // Title, header and the one organisation. The 6 below are the same records 4, 5, 7, 10, 11
        // and 12 that the statistics count for it.
        QCOMPARE(d["sheets"][0]["nrows"].toInt(), 3);
        QCOMPARE(oracle::Cell(d, 0, 2, 1)[1].toString(), QStringLiteral("ГП №2"));
        QCOMPARE(oracle::Cell(d, 0, 2, 2)[1].toDouble(), 6.0);
        QCOMPARE(run({"quality", "--kind", "1"}).exitCode, 64);
    }

    // The underscore is there because register is a reserved word in C++.
    void register_() {
        const Run r =
            run({"register", "--mo", "1", "--from", "01.03.2018", "--to", "14.03.2018", "--out", outDir()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QJsonObject d = oracle::Dump(r.out);
        QCOMPARE(d["sheets"][0]["nrows"].toInt(), 3); // records 1 and 9; 2 and 8 lack a join, 3 is outside
        // Rows and columns count from 1 here, as a spreadsheet shows them: text(2, 3) reads the
        // oracle's row 1, column 2.
        auto text = [&](int row, int col) { return oracle::Cell(d, 0, row - 1, col - 1)[1].toString(); };
        // The two records may come in either order. They fill rows 2 and 3, which add up to 5, so
        // b is the row that a is not.
        const int a = text(2, 3) == QStringLiteral("ИВАНОВА") ? 2 : 3, b = 5 - a;
        QCOMPARE(text(a, 3), QStringLiteral("ИВАНОВА"));
        QCOMPARE(text(a, 6), QStringLiteral("03.02.1950"));
        QCOMPARE(text(a, 13), QStringLiteral("20.02.2018"));
        // Put together from the doctor's full name, cut to surname and initials, and the position.
        QCOMPARE(text(a, 14), QStringLiteral("ОРЛОВ Н.С., ЭНДОСКОПИСТ"));
        QCOMPARE(text(a, 15), QStringLiteral("C00.0"));
        QCOMPARE(text(a, 16), QStringLiteral("ГИСТОЛОГИЧЕСКИ"));
        // Comes from ObslFLG, '2018-02-10T10:30:00': the time of day is dropped and the date
        // turned round.
        QCOMPARE(text(a, 21), QStringLiteral("10.02.2018"));
        QCOMPARE(text(a, 22), QStringLiteral("долгий комментарий МО"));
        QCOMPARE(text(a, 23), QStringLiteral("02.03.2018"));
        QCOMPARE(text(a, 25), QStringLiteral("C01"));
        // Record 1 holds 2, 1 and 5 in LechHar, LechMesto and LechMetod; the sheet has to show the
        // words for them and not the numbers.
        QCOMPARE(text(a, 30), QStringLiteral("ПАЛЛИАТИВНОЕ"));
        QCOMPARE(text(a, 31), QStringLiteral("АМБУЛАТОРНО"));
        QCOMPARE(text(a, 32), QStringLiteral("КОМПЛЕКСНОЕ"));
        QCOMPARE(text(a, 33), QStringLiteral("наблюдение"));
        QCOMPARE(text(b, 3), QStringLiteral("ПЕТРОВ"));
        // Record 9 has no DateKOD, so these columns stay blank, even though its LechHar and
        // LechMesto both hold 5.
        for (int c = 23; c <= 32; ++c)
            QCOMPARE(text(b, c), QString());
        for (int row : {2, 3}) {
            QCOMPARE(text(row, 2), QString());
            for (int c : {22, 28, 33})
                QCOMPARE(oracle::Cell(d, 0, row - 1, c - 1)[3].toBool(), false);
        }
        QCOMPARE(text(1, 14), QStringLiteral("Направивший врач"));
    }

    void drugLists() {
        const Run lines = run({"drug-lines", "--out", outDir()});
        QVERIFY2(lines.exitCode == 0, qPrintable(lines.err));
        const QJsonObject d = oracle::Dump(lines.out);
        // The two issue lines, whose DateNazn is empty, and the line of record 4 must not be among
        // them: 1 header + 4 + 2 = 7.
        QCOMPARE(d["sheets"][0]["nrows"].toInt(), 7); // 4 lines of record 1 (one drug unknown), 2 of record 9
        int ivanova = 0;
        for (int row = 1; row <= 6; ++row) {
            // Only the column counts from 1 here; the row is the oracle's own, with the header at
            // 0. That differs from the helper in register_().
            auto text = [&](int col) { return oracle::Cell(d, 0, row, col - 1)[1].toString(); };
            QCOMPARE(oracle::Cell(d, 0, row, 0)[1].toDouble(), double(row));
            QCOMPARE(text(16), QStringLiteral("КУЗНЕЦОВ П.А."));
            QCOMPARE(oracle::Cell(d, 0, row, 18)[1].toDouble(), 1.0);
            if (text(2) == QStringLiteral("ИВАНОВА")) {
                ++ivanova;
                QCOMPARE(text(5), QStringLiteral("03.02.1950"));
                QCOMPARE(text(12), QStringLiteral("C01"));
                QCOMPARE(text(13), QStringLiteral("01.03.2018")); // the smallest date of her prescriptions
                // Record 1 has two lines of МОРФИН, and the date tells them apart. The quantity is
                // a text cell, type 1, although it holds a number.
                if (text(14) == QStringLiteral("05.03.2018")) {
                    QCOMPARE(text(17), QStringLiteral("МОРФИН"));
                    QCOMPARE(text(20), QStringLiteral("2"));
                    QCOMPARE(oracle::Cell(d, 0, row, 19)[0].toInt(), 1);
                }
            } else {
                QCOMPARE(text(2), QStringLiteral("ПЕТРОВ"));
                QCOMPARE(text(5), QString());
                QCOMPARE(text(12), QString());
                QCOMPARE(text(13), QStringLiteral("07.03.2018"));
                QCOMPARE(text(17), QStringLiteral("МСТ КОНТИНУС"));
            }
        }
        // The loop accepts either patient in any row; this count fixes the split at four lines and
        // two.
        QCOMPARE(ivanova, 4);
        // The lists cover every prescription: a period is refused, not ignored.
        const Run period =
            run({"drug-lines", "--from", "2000-01-01", "--to", "2000-01-02", "--out", outDir()});
        QCOMPARE(period.exitCode, 64);
        QVERIFY2(period.err.contains(QLatin1String("takes no --from")), qPrintable(period.err));

        const Run patients = run({"drug-patients", "--out", outDir()});
        QVERIFY2(patients.exitCode == 0, qPrintable(patients.err));
        // Both lists go to the same folder on the same day, so their file names have to differ or
        // the second export would overwrite the first.
        QVERIFY(patients.out != lines.out);
        QVERIFY(QFile::exists(lines.out));
        const QJsonObject p = oracle::Dump(patients.out);
        QCOMPARE(p["sheets"][0]["nrows"].toInt(), 3);
        for (int row = 1; row <= 2; ++row) {
            auto text = [&](int col) { return oracle::Cell(p, 0, row, col - 1)[1].toString(); };
            if (text(3) == QStringLiteral("ИВАНОВА")) {
                QCOMPARE(text(2), QStringLiteral("111-222-333 44"));
                QCOMPARE(text(6), QStringLiteral("03.02.1950"));
                QCOMPARE(text(7), QStringLiteral("01.03.2018"));
            } else {
                QCOMPARE(text(3), QStringLiteral("ПЕТРОВ"));
                // A missing birth date is spelled out in this list, whereas drug-lines leaves the
                // cell empty.
                QCOMPARE(text(6), QStringLiteral("отсутствует"));
                QCOMPARE(text(7), QStringLiteral("07.03.2018"));
            }
        }
    }

    void templateCannotBeOpened() {
        // A program folder of its own whose drug-lines template is damaged.
        QTemporaryDir prog;
        // The copy looks for its templates in the data folder beside itself, so the damage does
        // not touch the program the other tests use. run() still starts it in m_work, so it finds
        // the server as usual.
        const QString exe = prog.filePath(QStringLiteral("orvista"));
        QVERIFY(QFile::copy(m_exe, exe));
        QVERIFY(QDir(prog.path()).mkpath(QStringLiteral("data")));
        const QString templ = prog.filePath(QStringLiteral("data/список НС и ПВ.xls"));
        QFile t(templ);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // The template exists and can be read, but 600 letters x are no workbook: the failure is
        // in opening it as one, not in finding it.
        t.write(QByteArray(600, 'x'));
        t.close();
        const Run r = run({"drug-lines", "--out", prog.filePath(QStringLiteral("out"))}, exe);
        // 2 is kept apart from 3 for no data and 64 for usage, so a caller can tell a template
        // problem by the code alone.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Ошибка при работе с excel файлом, возможно он открыть.\r\n") +
                                templ),
                 qPrintable(r.err));
        QVERIFY(QDir(prog.filePath(QStringLiteral("out"))).entryList(QDir::Files).isEmpty());
        QCOMPARE(run({"nonsense"}).exitCode, 64);
        QCOMPARE(run({"statistics", "--from", "31.02.2018"}).exitCode, 64);
    }

    // Beyond one sheet: 70,000 lines from the server continue on a second sheet, none lost.
    void seventyThousandLines() {
        // 7,000 patients with 10 lines each (the statement's per-patient sub-query stays cheap).
        QVERIFY(sql(
            QStringLiteral("DELETE FROM RecsLS;\n"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 7000) "
                           "INSERT INTO Recs(ID, MO, Fam, Im, DateLSLastNazn) SELECT 1000 + i, 1, 'ПАЦИЕНТ' "
                           "|| i, 'И', '2018-03-01' FROM n;\n"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
                           "INSERT INTO RecsLS(ID, Source, Dest, DateNazn, DateOkon, Count) SELECT i, 1001 + "
                           "(i - 1) / 10, 1 + i % 2, '2018-03-05', '', i FROM n;")));
        const Run r = run({"drug-lines", "--out", outDir()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QJsonObject d = oracle::Dump(r.out, 2);
        const QJsonArray sheets = d["sheets"].toArray();
        QCOMPARE(sheets.size(), 2);
        // 65536 rows is the limit of an .xls sheet. One is the header, so 65535 lines fit; the
        // other 4465 follow on the second sheet below a header of its own, 4466 rows in all.
        QCOMPARE(sheets[0].toObject()["nrows"].toInt(), 65536);
        QCOMPARE(sheets[1].toObject()["nrows"].toInt(), 1 + 70000 - 65535);
        QCOMPARE(oracle::Cell(d, 1, 0, 1)[1].toString(), QStringLiteral("Фамилия"));
        QVERIFY(oracle::Cell(d, 1, 1, 1)[1].toString().startsWith(QStringLiteral("ПАЦИЕНТ")));
        // The running number goes on across the sheets: 65535 in the last row of the first, 65536
        // in the first line of the second, 70000 in the last.
        QCOMPARE(oracle::Cell(d, 0, 65535, 0)[1].toDouble(), 65535.0);
        QCOMPARE(oracle::Cell(d, 1, 1, 0)[1].toDouble(), 65536.0);
        QCOMPARE(oracle::Cell(d, 1, 70000 - 65535, 0)[1].toDouble(), 70000.0);
        // Every quantity 1..70000 arrives exactly once (the rows come in the server's order).
        QProcess p;
        // Reads the quantity column of both sheets without their headers. The cells hold text,
        // hence int(). Comparing the sorted list with 1..70000 catches a lost line as well as a
        // doubled one, which the row counts alone could miss if both happened.
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                     "v=sorted(int(s.cell_value(r,19)) for s in b.sheets() for r in range(1,s.nrows))\n"
                     "print(v==list(range(1,70001)))"),
                 r.out});
        p.waitForFinished(300000);
        // If python3 or xlrd is not there the output is empty, so the test fails and does not pass
        // unchecked.
        QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("True"));
    }
};

// Runs without a display, on a QCoreApplication. The moc file included below belongs to the test
// class declared in this .cpp.
QTEST_GUILESS_MAIN(TestExportCommand)
#include "test_export_command.moc"
