#include "uResource.h"

static void initImages() {
    // The images live in a static library: register them before the first look-up.
    static const bool once = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    Q_UNUSED(once);
}

QPixmap LoadPngResource(const QString& name) {
    initImages();
    // Resource names are stored in lower case; callers may write them any way.
    return QPixmap(QStringLiteral(":/images/") + name.toLower() + QStringLiteral(".png"), "PNG");
}
