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
        // Wine's tahomabd.ttf draws the regular outlines on bold advances (bold words came out
        // letter-spaced); bold is emboldened from the regular face instead.
        if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        QFont::insertSubstitutions(QStringLiteral("Myriad Pro"),
                                   {QStringLiteral("PT Sans"), QStringLiteral("DejaVu Sans")});
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    Q_UNUSED(once);
}
