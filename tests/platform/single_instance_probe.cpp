// Runs the single-instance guard as the program does and reports what happened on stdout.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "platform/uMutex.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Орвиста");
    CheckSingleInstance(name, [] {
        std::fputs("refused\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("primary\n", stdout);
    std::fflush(stdout);
    // Hold the lock until told to stop or killed.
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
}
