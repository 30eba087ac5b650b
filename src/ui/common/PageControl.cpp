#include "PageControl.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

PageControl::PageControl(QWidget* parent) : QWidget(parent) {
    m_stack = new QStackedWidget(this);
    m_tabs = new QTabBar(this);
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_stack, 1);
    l->addWidget(m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_rebuilding || index < 0) return;
        setActivePage(m_tabs->tabData(index).value<QWidget*>());
    });
}

void PageControl::addPage(QWidget* page, const QString& caption) {
    m_pages.append({page, caption, true});
    m_stack->addWidget(page);
    rebuildTabs();
}

QWidget* PageControl::page(const QString& name) const {
    for (const Page& p : m_pages)
        if (p.widget->objectName() == name) return p.widget;
    return nullptr;
}

int PageControl::count() const {
    return int(m_pages.size());
}

void PageControl::setTabVisible(QWidget* page, bool visible) {
    for (Page& p : m_pages)
        if (p.widget == page && p.tabVisible != visible) {
            p.tabVisible = visible;
            rebuildTabs();
        }
}

bool PageControl::isTabVisible(QWidget* page) const {
    for (const Page& p : m_pages)
        if (p.widget == page) return p.tabVisible;
    return false;
}

void PageControl::hideAllTabs() {
    for (Page& p : m_pages)
        p.tabVisible = false;
    rebuildTabs();
}

void PageControl::setActivePage(QWidget* page) {
    if (!page || m_stack->indexOf(page) < 0) return;
    const bool changed = m_stack->currentWidget() != page;
    m_stack->setCurrentWidget(page);
    rebuildTabs(); // the current tab follows
    if (changed) emit activePageChanged(page);
}

QWidget* PageControl::activePage() const {
    return m_stack->currentWidget();
}

QStringList PageControl::visibleTabs() const {
    QStringList list;
    for (const Page& p : m_pages)
        if (p.tabVisible) list << p.caption;
    return list;
}

void PageControl::rebuildTabs() {
    m_rebuilding = true;
    while (m_tabs->count())
        m_tabs->removeTab(0);
    for (const Page& p : m_pages) {
        if (!p.tabVisible) continue;
        const int i = m_tabs->addTab(p.caption);
        m_tabs->setTabData(i, QVariant::fromValue(p.widget));
        if (p.widget == m_stack->currentWidget()) m_tabs->setCurrentIndex(i);
    }
    m_tabs->setVisible(m_tabs->count() > 0);
    m_rebuilding = false;
}
