#include "uGrayOut.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <vector>

#if defined(ORVISTA_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace {

constexpr int GrayOutAlpha = 64; // of 255

// Without a compositor: the screen as it was, darkened by the same factor, in an opaque window.
class DarkenedScreen : public QWidget {
  public:
    DarkenedScreen(QScreen* screen) : m_shot(screen->grabWindow(0)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(rect(), m_shot);
        p.fillRect(rect(), QColor(0, 0, 0, GrayOutAlpha));
    }

  private:
    QPixmap m_shot;
};

std::vector<std::unique_ptr<QWidget>>* g_windows = nullptr;

} // namespace

bool HasCompositor() {
#if defined(ORVISTA_HAVE_X11)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        Display* display = x11 ? x11->display() : nullptr;
        if (!display) return false;
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
        return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != 0;
    }
#endif
    // Windows, Wayland and the offscreen platform blend translucent windows themselves.
    return true;
}

void ShowGrayOut() {
    if (g_windows) return;
    g_windows = new std::vector<std::unique_ptr<QWidget>>;
    const bool blend = HasCompositor();
    for (QScreen* screen : QGuiApplication::screens()) {
        std::unique_ptr<QWidget> w(blend ? new QWidget : new DarkenedScreen(screen));
        w->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setEnabled(false);
        if (blend) {
            w->setAutoFillBackground(true);
            QPalette p = w->palette();
            p.setColor(QPalette::Window, Qt::black);
            w->setPalette(p);
            w->setWindowOpacity(GrayOutAlpha / 255.0);
        }
        w->setGeometry(screen->geometry());
        w->show();
        w->raise();
        g_windows->push_back(std::move(w));
    }
    QApplication::processEvents(); // painted before the dialog fades in
}

void HideGrayOut() {
    std::unique_ptr<std::vector<std::unique_ptr<QWidget>>> windows(g_windows);
    g_windows = nullptr;
}

QList<QWidget*> GrayOutWindows() {
    QList<QWidget*> list;
    if (g_windows)
        for (const auto& w : *g_windows)
            list << w.get();
    return list;
}
