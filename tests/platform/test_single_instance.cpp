// The single-instance guard with real processes.
#include <QtTest>
#include <signal.h>

class TestSingleInstance : public QObject {
    Q_OBJECT
    QString m_name;

    std::unique_ptr<QProcess> start() {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(PROBE_PATH), {m_name});
        p->waitForStarted();
        return p;
    }
    static QByteArray firstLine(QProcess& p) {
        for (int i = 0; i < 100 && !p.canReadLine(); ++i)
            p.waitForReadyRead(100);
        return p.readLine().trimmed();
    }

  private slots:
    void init() { m_name = QStringLiteral("Орвиста-тест-%1").arg(QCoreApplication::applicationPid()); }

    void secondCopyIsRefusedUntilFirstEnds() {
        auto first = start();
        QCOMPARE(firstLine(*first), "primary");
        auto second = start();
        QCOMPARE(firstLine(*second), "refused");
        QVERIFY(second->waitForFinished(5000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        first->closeWriteChannel();
        QVERIFY(first->waitForFinished(5000));
        auto third = start();
        QCOMPARE(firstLine(*third), "primary");
        third->closeWriteChannel();
        QVERIFY(third->waitForFinished(5000));
    }

    void killedFirstCopyDoesNotBlock() {
        auto first = start();
        QCOMPARE(firstLine(*first), "primary");
        ::kill(pid_t(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(5000));
        auto next = start();
        QCOMPARE(firstLine(*next), "primary");
        next->closeWriteChannel();
        QVERIFY(next->waitForFinished(5000));
    }

    void manyAtOnceGiveExactlyOnePrimary() {
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int i = 0; i < 6; ++i)
            procs.push_back(start());
        int primaries = 0, refused = 0;
        for (auto& p : procs) {
            const QByteArray line = firstLine(*p);
            primaries += line == "primary";
            refused += line == "refused";
        }
        QCOMPARE(primaries, 1);
        QCOMPARE(refused, 5);
        for (auto& p : procs) {
            p->closeWriteChannel();
            p->waitForFinished(5000);
        }
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
