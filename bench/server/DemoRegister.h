#pragma once
// A bench's register: the file given, or a demo register of `records` made there when it is missing.
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>

#include "Setup.h"

// false, with the reason on stderr, when the demo register cannot be made.
inline bool EnsureDemoRegister(const QString& db, int records) {
    if (QFile::exists(db)) return true;
    QElapsedTimer t;
    t.start();
    const auto demo = orvista::server::CreateDemoRegister(db, records);
    if (!demo) {
        std::fprintf(stderr, "demo register: %s\n", qPrintable(demo.error()));
        return false;
    }
    std::printf("demo register of %d records created in %.2f s\n", records, double(t.elapsed()) / 1000);
    return true;
}
