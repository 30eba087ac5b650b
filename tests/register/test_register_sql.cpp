// The register list's statements and the list search, as the server receives them.
#include <QtTest>

#include "FakeQuery.h"
#include "register/uClientAppSQL.h"

// Pins the exact text of the list and search statements and the handling of their answers, without
// a database. The first tests check the small builders that add a condition, a year, a category or
// a sort; listStatement then checks how RegisterListSQL joins them after the common base. The
// remaining tests feed made-up tables and a fake server to the code that types the columns, picks
// the search hit and finds its row. Blanks count in the comparisons, so a harmless change of
// spacing fails here too.
class TestRegisterSql : public QObject {
    Q_OBJECT
  private slots:
    void sqlBuilders() {
        // An empty condition leaves the statement as it was, which lets callers pass on a filter
        // that is switched off. Otherwise the first condition is introduced by WHERE and a later
        // one by AND, whatever the case of the WHERE already there.
        QCOMPARE(AddCondition(QStringLiteral("select id  FROM Recs r "), QString()),
                 QStringLiteral("select id  FROM Recs r "));
        QCOMPARE(AddCondition(QStringLiteral("select id  FROM Recs r "), QStringLiteral("status = 1")),
                 QStringLiteral("select id  FROM Recs r  WHERE status = 1"));
        QCOMPARE(AddCondition(QStringLiteral("x WhErE a"), QStringLiteral("b")),
                 QStringLiteral("x WhErE a AND b"));
        QCOMPARE(CategoryCondition(0), QString());
        // A number outside the known categories filters nothing, just like 0.
        QCOMPARE(CategoryCondition(7), QString());
        // The OR stands in parentheses, so further conditions can be joined with AND without
        // changing its meaning.
        QCOMPARE(CategoryCondition(3),
                 QStringLiteral("Date(DateKOD) is null AND Date(DateMO, '+30 day') < date('now')  AND "
                                "(status is null or not status in (1, 2))"));
        // In SQLite + binds tighter than >> and &, which bind tighter than =. So the stamp is
        // shifted right by 26 bits, its low twelve bits are kept, and the result is compared with
        // the year.
        QCOMPARE(YearCondition(QStringLiteral("2018")),
                 QStringLiteral("r.Created >> 6+6+5+5+4 & 4095  = 2018"));
        QCOMPARE(YearCondition(QStringLiteral("Все года")), QString());
        // Each call gives the next sort: none becomes ascending, ascending becomes descending, and
        // descending becomes ascending again, never none.
        QCOMPARE(NextSortClause(QString()), QStringLiteral(" ORDER BY r.id ASC"));
        QCOMPARE(NextSortClause(QStringLiteral(" ORDER BY r.id ASC")), QStringLiteral(" ORDER BY r.id DESC"));
        QCOMPARE(NextSortClause(NextSortClause(QStringLiteral(" ORDER BY r.id ASC"))),
                 QStringLiteral(" ORDER BY r.id ASC"));
        // Blank text gives no statement at all; searchAnswers shows that the server is then not
        // asked.
        QCOMPARE(FindInListSQL(QStringLiteral("   "), QStringLiteral("2018")), QString());
        QCOMPARE(FindInListSQL(QStringLiteral("ив ан"), QStringLiteral("Все года")),
                 QStringLiteral("select id  FROM Recs r  WHERE fam like :('ив%'): AND im like :('ан%'):"));
        // Two blanks enclose an empty second word, which becomes the pattern '%'. That skips the
        // first name and still lets the third word reach the patronymic.
        QCOMPARE(FindInListSQL(QStringLiteral("ив  петр"), QStringLiteral("Все года")),
                 QStringLiteral("select id  FROM Recs r  WHERE fam like :('ив%'): AND im like :('%'): AND ot "
                                "like :('петр%'):"));
        // Text that starts with a digit is looked up in the SNILS column by its first word alone:
        // 45 and x are dropped. The year is added as a further condition.
        QCOMPARE(FindInListSQL(QStringLiteral("123 45 x"), QStringLiteral("2016")),
                 QStringLiteral("select id  FROM Recs r  WHERE ss like :('123%'): AND r.Created >> 6+6+5+5+4 "
                                "& 4095  = 2016"));
        QCOMPARE(FindInListSQL(QStringLiteral("O'Hara"), QStringLiteral("Все года")),
                 QStringLiteral("select id  FROM Recs r  WHERE fam like :('O''Hara%'):"));
    }

    // AddCondition looks for "where" in the whole text: the column list must not start one.
    void listBaseHoldsNoWhere() {
        const QString base = RegisterListBase();
        // The ID has to be the first column: listIDs in the server test reads column 0.
        QVERIFY(base.startsWith(QLatin1String("select r.id")));
        QVERIFY(!base.contains(QLatin1String("where"), Qt::CaseInsensitive));
        QVERIFY(base.endsWith(u' '));
    }

    void listStatement_data() {
        QTest::addColumn<QString>("year");
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("districtIndex");
        QTest::addColumn<QString>("district");
        QTest::addColumn<QString>("sort");
        // The rows give only the tail, so a change to the column list does not touch them.
        QTest::addColumn<QString>("tail"); // what follows RegisterListBase()
        const QString all = QStringLiteral("Все года");
        const QString asc = QStringLiteral(" ORDER BY r.id ASC");
        QTest::newRow("no filter at all") << all << 0 << 0 << QString() << asc << asc;
        // The year comes before the category, and the district comes last, as the row with all
        // three shows.
        QTest::newRow("year and category")
            << QStringLiteral("2016") << 1 << 0 << QString() << asc
            << QStringLiteral(" WHERE r.Created >> 6+6+5+5+4 & 4095  = 2016 AND "
                              "Date(DateKOD) is not null ORDER BY r.id ASC");
        QTest::newRow("category alone") << all << 4 << 0 << QString() << QStringLiteral(" ORDER BY r.id DESC")
                                        << QStringLiteral(" WHERE status = 1 ORDER BY r.id DESC");
        QTest::newRow("unknown category") << all << 9 << 0 << QString() << asc << asc;
        // The two blanks before ORDER BY are expected: one ends the district condition, the other
        // begins the sort clause.
        QTest::newRow("district") << all << 0 << 3 << QStringLiteral("КИРОВСКИЙ") << asc
                                  << QStringLiteral(" WHERE r.Region = 'КИРОВСКИЙ'  ORDER BY r.id ASC");
        // The district is written as a quoted literal, so each apostrophe in it has to be doubled.
        // The whole text then stays one value and its OR is never read as SQL.
        QTest::newRow("apostrophe in a district")
            << all << 0 << 1 << QStringLiteral("Д'АРК' OR '1'='1") << asc
            << QStringLiteral(" WHERE r.Region = 'Д''АРК'' OR ''1''=''1'  ORDER BY r.id ASC");
        // The index decides, not the text: with 0 the district name is ignored.
        QTest::newRow("item 0 is every district")
            << all << 0 << 0 << QStringLiteral("КИРОВСКИЙ") << asc << asc;
        QTest::newRow("all three") << QStringLiteral("2018") << 5 << 2 << QStringLiteral("ЛЕНИНСКИЙ") << asc
                                   << QStringLiteral(
                                          " WHERE r.Created >> 6+6+5+5+4 & 4095  = 2018 AND status = 2 "
                                          "AND r.Region = 'ЛЕНИНСКИЙ'  ORDER BY r.id ASC");
    }
    void listStatement() {
        QFETCH(QString, year);
        QFETCH(int, category);
        QFETCH(int, districtIndex);
        QFETCH(QString, district);
        QFETCH(QString, sort);
        QFETCH(QString, tail);
        QCOMPARE(RegisterListSQL(year, category, districtIndex, district, sort), RegisterListBase() + tail);
    }

    void listFieldTypes() {
        // The columns stand in another order than in the real list, so the types must be found by
        // name. No data row is needed.
        auto t = MakeTable({{"ID", "ss", "Fam", "dr", "mo", "DateLSLastVipis", "status"}, {}});
        SetListFieldTypes(*t);
        const FieldKind want[] = {FieldKind::Integer,  FieldKind::Text,    FieldKind::Text,
                                  FieldKind::DateTime, FieldKind::Integer, FieldKind::DateTime,
                                  FieldKind::Integer};
        for (int col = 0; col < t->FieldCount(); ++col)
            QCOMPARE(t->FieldType(col), want[col]);
    }

    void searchAnswers() {
        FakeQuery server;
        // The fake answers only statements that contain "fam like". Both 7 and 9 match, and the
        // first is returned.
        server.answers = {{"fam like", {{"id"}, {{7}, {9}}}}};
        auto found = FindInList(server.query(), QStringLiteral("ИВ"), QStringLiteral("Все года"));
        QVERIFY2(found.ok(), qPrintable(found.error()));
        QCOMPARE(*found, qint64(7));

        // Digits are searched through ss, which the fake has no answer for, so the result is 0:
        // nobody found, but no error.
        found = FindInList(server.query(), QStringLiteral("123"), QStringLiteral("Все года")); // no row
        QVERIFY(found.ok());
        QCOMPARE(*found, qint64(0));

        // Forgets the earlier statements, so that the check below sees only what the blank search
        // sent.
        server.asked.clear();
        found = FindInList(server.query(), QStringLiteral("  "), QStringLiteral("Все года"));
        QVERIFY(found.ok());
        QCOMPARE(*found, qint64(0));
        QVERIFY(server.asked.isEmpty());

        server.fail = true;
        found = FindInList(server.query(), QStringLiteral("ИВ"), QStringLiteral("Все года"));
        QVERIFY(!found.ok());
        QVERIFY(found.error().contains(QLatin1String("locked")));
    }

    // A hit the list's filters leave out puts the cursor on the last row.
    void listRowOfID() {
        auto t = MakeTable({{"ID", "ss"}, {{5, "a"}, {9, "b"}, {12, "c"}}});
        // Rows count from 1: ID 9 is in the second data row. In an empty table the last row is 0,
        // that is, none.
        QCOMPARE(ListRowOfID(*t, 9), 2);
        QCOMPARE(ListRowOfID(*t, 5), 1);
        QCOMPARE(ListRowOfID(*t, 13), 3);
        QCOMPARE(ListRowOfID(*MakeTable({{"ID"}, {}}), 13), 0);
    }
};

QTEST_GUILESS_MAIN(TestRegisterSql)
#include "test_register_sql.moc"
