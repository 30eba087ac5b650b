#include "XlsOracle.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace oracle {

QString ScriptDir() {
    return qEnvironmentVariable("ORVISTA_SOURCE_DIR") + QStringLiteral("/tests/support/");
}

static QJsonObject run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning().noquote() << "oracle failed:" << args << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject Dump(const QString& path, int headRows) {
    QStringList args{ScriptDir() + QStringLiteral("xls_dump.py"), path};
    if (headRows >= 0) args << QString::number(headRows);
    return run(args);
}

QJsonArray Cell(const QJsonObject& dump, int sheet, int row, int col) {
    const QJsonArray cells =
        dump[QStringLiteral("sheets")][sheet][QStringLiteral("rows")][QString::number(row)].toArray();
    if (col >= cells.size()) return QJsonArray{0, QString(), false, false, false, QJsonValue()};
    return cells[col].toArray();
}

QJsonObject Formulas(const QString& path) {
    return run({ScriptDir() + QStringLiteral("xls_formulas.py"), path});
}

} // namespace oracle
