#include "ExportCommand.h"

#include <QDir>
#include <QTextStream>

#include "platform/Deployment.h"
#include "platform/uInitializePaths.h"
#include "platform/uXMLModule.h"
#include "data/Connection.h"
#include "model/Clock.h"
#include "data/orm/SQLTable.h"
#include "reports/Reports.h"

namespace {

constexpr int ExitFailed = 1, ExitTemplate = 2, ExitNoData = 3, ExitUsage = 64;

int usage(const QString& why) {
    QTextStream(stderr) << "orvista export: " << why << '\n'
                        << "usage: orvista export statistics|register|drug-lines|drug-patients"
                           " [--from DATE --to DATE] [--kind N] [--mo ID] [--out DIR]\n"
                           "  DATE as YYYY-MM-DD or dd.mm.yyyy; the period defaults to 1 January of this year"
                           " through today\n";
    return ExitUsage;
}

std::optional<QDate> parseDate(const QString& text) {
    for (const char* format : {"yyyy-MM-dd", "dd.MM.yyyy"}) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid()) return d;
    }
    return std::nullopt;
}

} // namespace

int RunExportCommand(const QStringList& argsIn) {
    QStringList args = argsIn;
    if (args.isEmpty()) return usage(QStringLiteral("which export?"));
    const QString what = args.takeFirst();
    const QStringList kinds{QStringLiteral("statistics"), QStringLiteral("register"), QStringLiteral("drug-lines"),
                            QStringLiteral("drug-patients")};
    if (!kinds.contains(what)) return usage(QStringLiteral("unknown export \"%1\"").arg(what));

    const QDate today = NowLocal().date();
    QDate from(today.year(), 1, 1), to = today;
    int kind = 255;
    qint64 mo = -1;
    QString outDir;
    for (int i = 0; i < args.size(); ++i) {
        const QString opt = args[i];
        if (i + 1 >= args.size()) return usage(QStringLiteral("%1 needs a value").arg(opt));
        const QString value = args[++i];
        bool ok = true;
        if (opt == u"--from" || opt == u"--to") {
            const auto d = parseDate(value);
            if (!d) return usage(QStringLiteral("not a date: %1").arg(value));
            (opt == u"--from" ? from : to) = *d;
        } else if (opt == u"--kind") {
            kind = value.toInt(&ok);
        } else if (opt == u"--mo") {
            mo = value.toLongLong(&ok);
        } else if (opt == u"--out") {
            outDir = value;
        } else {
            return usage(QStringLiteral("unknown option %1").arg(opt));
        }
        if (!ok) return usage(QStringLiteral("%1 needs a number").arg(opt));
    }

    LoadConfig();
    InitializePaths({pdData, pdExport});
    auto settings = DeploymentSettings::load();
    if (!settings) {
        QTextStream(stderr) << "orvista export: " << settings.error() << '\n';
        return ExitFailed;
    }
    SetDeployment(settings.value());
    auto account = settings->serviceAccount();
    if (!account) {
        QTextStream(stderr) << "orvista export: " << account.error() << '\n';
        return ExitFailed;
    }
    if (!ConnectToServer(cmNormal)) {
        QTextStream(stderr) << "orvista export: " << LastConnectionError() << '\n';
        return ExitFailed;
    }
    // No one signs in at a command line: the lists run on a service-account connection.
    QString why;
    std::shared_ptr<TSQLHttpClient> connection = OpenPrivilegedConnection(account.value(), &why);
    if (!connection) {
        QTextStream(stderr) << "orvista export: the service account was refused: " << why << '\n';
        return ExitFailed;
    }
    ReportSource source = DefaultReportSource();
    source.list = [connection](const QString& sql) { return connection->ExecuteList(sql); };
    source.currentMO = mo >= 0 ? mo : 0;

    // Last, so nothing that sets the working folders up again undoes it.
    if (!outDir.isEmpty()) {
        if (!QDir().mkpath(outDir)) {
            QTextStream(stderr) << "orvista export: cannot create " << outDir << '\n';
            return ExitFailed;
        }
        ExportDir = QDir(outDir).absolutePath() + QLatin1Char('/');
    }

    const TDateTime begin = TDateTime::fromDate(from), end = TDateTime::fromDate(to);
    QString out;
    ExportStatus status;
    if (what == u"statistics") status = ExportStatistics(source, out, begin, end);
    else if (what == u"register") status = ExportRegister(source, kind, out, begin, end);
    else if (what == u"drug-lines") status = ExportDrugLines(source, out, begin, end);
    else status = ExportDrugPatients(source, out, begin, end);

    switch (status) {
    case ExportStatus::Produced: QTextStream(stdout) << out << '\n'; return 0;
    case ExportStatus::NoData: QTextStream(stdout) << "Данные отсутствуют\n"; return ExitNoData;
    case ExportStatus::TemplateFailed: return ExitTemplate;
    case ExportStatus::Failed: return ExitFailed;
    }
    return ExitFailed;
}
