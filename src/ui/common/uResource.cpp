#include "uResource.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>

static void initResources() {
    // The images live in a static library: register them before the first look-up (the window texts too).
    static const bool once = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(once);
}

QPixmap LoadPngResource(const QString& name) {
    initResources();
    // Resource names are stored in lower case; callers may write them any way.
    return QPixmap(QStringLiteral(":/images/") + name.toLower() + QStringLiteral(".png"), "PNG");
}

QString LoadTextResource(const QString& name) {
    initResources();
    QFile f(QStringLiteral(":/text/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void LoadApplicationFonts() {
    static const bool once = [] {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
            if (QFile::exists(QString::fromLatin1(file)))
                QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        QFont::insertSubstitutions(QStringLiteral("Myriad Pro"),
                                   {QStringLiteral("PT Sans"), QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    Q_UNUSED(once);
}
