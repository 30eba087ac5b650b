/*
 * Turns a language identifier into a Windows layout name and a two-letter indicator, and switches
 * the input language to match. SetKeyboardLayout gets its way of switching at compile time: a
 * layout load on Windows, an XKB group lock on X11. The indicator comes back whether or not the
 * switch worked.
 */
#include "uLocale.h"

#include <QGuiApplication>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(ORVISTA_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

QString KeyboardLayoutName(int languageId) {
    // The mask keeps the low 16 bits, padded to four digits: 1033 is 0x409 and gives "00000409".
    return QStringLiteral("0000") +
           QStringLiteral("%1").arg(languageId & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

QString LocaleIndicator(int languageId) {
    return languageId == LangRussian ? QStringLiteral("РУ") : QStringLiteral("EN");
}

namespace {

#if defined(ORVISTA_HAVE_X11) && !defined(Q_OS_WIN)
// The group whose XKB name starts with the language's English name ("Russian", "English (US)").
void lockX11Group(int languageId) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc) return;
    const char* wanted = languageId == LangRussian ? "Russian" : "English";
    if (XkbGetNames(display, XkbGroupNamesMask, desc) == Success && desc->names) {
        for (int g = 0; g < XkbNumKbdGroups; ++g) {
            const Atom atom = desc->names->groups[g];
            if (!atom) continue;
            char* name = XGetAtomName(display, atom);
            const bool match = name && qstrncmp(name, wanted, qstrlen(wanted)) == 0;
            if (name) XFree(name);
            if (match) {
                XkbLockGroup(display, XkbUseCoreKbd, unsigned(g));
                // Xlib buffers requests; the flush sends the lock now instead of with some later
                // call.
                XFlush(display);
                break;
            }
        }
    }
    // True frees the names XkbGetNames attached along with the description itself.
    XkbFreeKeyboard(desc, 0, True);
}
#endif

} // namespace

QString SetKeyboardLayout(int languageId) {
#if defined(Q_OS_WIN)
    LoadKeyboardLayoutW(reinterpret_cast<LPCWSTR>(KeyboardLayoutName(languageId).utf16()), KLF_ACTIVATE);
#elif defined(ORVISTA_HAVE_X11)
    lockX11Group(languageId);
#endif
    return LocaleIndicator(languageId);
}
