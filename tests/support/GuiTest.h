#pragma once
// Shared by the widget tests on the offscreen platform.
#include <QtGlobal>

// The offscreen platform warns on every opacity step and raise(); those lines would bury the
// test's own messages. Call from initTestCase (after QtTest has installed its handler).
inline void QuietOffscreenWarnings() {
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
                return;
            if (previous) previous(type, context, text);
        });
}
