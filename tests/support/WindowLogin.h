#pragma once
// Starting the real window in a test: the login dialog is answered as a user answers it, once it
// has faded in, while the start-up's modal loop runs.
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "app/WindowStartUp.h"
#include "ui/common/fmClientMessage.h"
#include "ui/common/uAnimationModule.h"

// Runs the start with `user` acting in the login dialog. A check failing inside must not leave
// the modal loop running: the dialog is closed after 20 s whatever happens.
inline StartOutcome StartWithLogin(TfrmMessage& dlg, MainWindow& window,
                                   std::function<void(TfrmMessage&)> user) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        if (!dlg.isVisible() || dlg.msgType() != msgtLogin || dlg.windowOpacity() != 1.0 || IsAnimating(&dlg))
            return;
        poll.stop();
        user(dlg);
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dlg, [&dlg] { dlg.done(99); });
    guard.start(20000);
    return StartWindow(dlg, window);
}

// Types the account into the dialog and sends it.
inline void TypeLogin(TfrmMessage& d, const char* login, const char* password) {
    auto* l = d.findChild<QLineEdit*>(QStringLiteral("edtLogin"));
    auto* p = d.findChild<QLineEdit*>(QStringLiteral("edtPassword"));
    l->clear();
    p->clear();
    QTest::keyClicks(l, login);
    QTest::keyClicks(p, password);
    QTest::keyClick(p, Qt::Key_Return);
}

inline StartOutcome StartLoggedIn(TfrmMessage& dlg, MainWindow& window, const char* login,
                                  const char* password) {
    return StartWithLogin(dlg, window, [&](TfrmMessage& d) { TypeLogin(d, login, password); });
}
