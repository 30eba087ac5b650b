/*
 * Installs a process-wide Qt message handler that drops one kind of warning and passes every other
 * message to the handler it replaced.
 */
#include "GuiTest.h"

#include <QString>
#include <QtGlobal>

void QuietOffscreenWarnings() {
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
                return;
            if (previous) previous(type, context, text);
        });
}
