#pragma once
// What every command line shares: its exit codes and how its options are read.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// The exit codes of every command (the README lists them).
enum ExitCode { ExitDone = 0, ExitFailed = 1, ExitTemplate = 2, ExitNoData = 3, ExitUsage = 64 };

// Reads `args` (the command's own, without "orvista <command>") into the parser, which gets
// --help here. Prints the help for --help (ExitDone), or the unknown option, the missing value
// or the bad argument count with the usage line (ExitUsage); nullopt when the command may run.
// `synopsis` follows "orvista " in the usage line.
std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& args,
                                    const QString& synopsis, int minPositional, int maxPositional);
// "orvista <command>: why" and the usage line on stderr; ExitUsage.
int UsageError(const QString& synopsis, const QString& why);
