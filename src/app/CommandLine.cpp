#include "CommandLine.h"

#include <QTextStream>

namespace {
// The parser's own first line names the program file; ours names the command.
QString helpText(const QCommandLineParser& parser, const QString& synopsis) {
    QString text = parser.helpText();
    const qsizetype eol = text.indexOf(u'\n');
    return QStringLiteral("Usage: orvista ") + synopsis + (eol >= 0 ? text.mid(eol) : QString());
}
} // namespace

int UsageError(const QString& synopsis, const QString& why) {
    const QString command = synopsis.section(u' ', 0, 0);
    QTextStream(stderr) << "orvista " << command << ": " << why << '\n'
                        << "Usage: orvista " << synopsis << " (orvista " << command
                        << " --help tells more)\n";
    return ExitUsage;
}

std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& args,
                                    const QString& synopsis, int minPositional, int maxPositional) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    // The parser skips its first argument, the program's name.
    if (!parser.parse(QStringList{QStringLiteral("orvista")} + args))
        return UsageError(synopsis, parser.errorText());
    if (parser.isSet(help)) {
        QTextStream(stdout) << helpText(parser, synopsis);
        return ExitDone;
    }
    const qsizetype n = parser.positionalArguments().size();
    if (n < minPositional) return UsageError(synopsis, QStringLiteral("an argument is missing"));
    if (n > maxPositional)
        return UsageError(
            synopsis,
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().at(maxPositional)));
    return std::nullopt;
}
