#pragma once
// Pages with tabs that can be hidden one by one while any page, tab shown or not, may be the
// active one: the window's page controls work that way, which QTabWidget does not allow.
#include <QWidget>

class QStackedWidget;
class QTabBar;

class PageControl : public QWidget {
    Q_OBJECT
  public:
    explicit PageControl(QWidget* parent = nullptr);

    void addPage(QWidget* page, const QString& caption);
    QWidget* page(const QString& name) const;
    int count() const;
    void setTabVisible(QWidget* page, bool visible);
    bool isTabVisible(QWidget* page) const;
    void hideAllTabs();
    void setActivePage(QWidget* page);
    QWidget* activePage() const;
    QTabBar* tabBar() const { return m_tabs; }
    // Captions of the tabs shown, in page order.
    QStringList visibleTabs() const;

  signals:
    void activePageChanged(QWidget* page);

  private:
    void rebuildTabs();

    struct Page {
        QWidget* widget;
        QString caption;
        bool tabVisible = true;
    };
    QList<Page> m_pages;
    QStackedWidget* m_stack;
    QTabBar* m_tabs;
    bool m_rebuilding = false;
};
