#pragma once
// The sort-order popup under the list's "Сортировка" button: slides down while fading in, up
// while fading out.
#include <QPixmap>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QToolButton;

// Left edge of the popup, centred under the button's global left and width, 5 px to the right.
int SortPopupLeft(int buttonLeft, int buttonWidth, int popupWidth);
// Tops relative to the main window: closed 115, open 128.
inline constexpr int SortPopupClosedTop = 115, SortPopupOpenTop = 128;

class TfrmMenuSort : public QWidget {
    Q_OBJECT
  public:
    struct Hooks {
        // The clause in force after option `tag` was chosen (only option 0 changes it).
        std::function<QString(int tag)> choose;
        std::function<void()> reload; // RefreshRegisterList
    };

    explicit TfrmMenuSort(QWidget* mainWindow);
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    bool isOpen() const; // open or opening
    void ToggleSortPopup(QWidget* sortButton);
    void btnOrderByClick(int tag);
    void pnlHolderMouseLeave();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* m_main;
    Hooks m_hooks;
    QWidget* pnlHolder;
    QButtonGroup* m_group;
    QToolButton* btnOrderByNumber;
    QPixmap m_arrow; // imgBG's picture, loaded once
    bool m_open = false;
};
