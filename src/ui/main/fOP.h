#pragma once
// The period frame of the statistics and export pages: begin and end dates, "Сегодня", "Неделю".
#include <QDate>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QPushButton;

class TfrOP : public QWidget {
    Q_OBJECT
  public:
    explicit TfrOP(const QString& name, QWidget* parent = nullptr);

    void setPeriod(QDate begin, QDate end);
    QDate begin() const;
    QDate end() const;
    void btnTodayClick();
    void btnWeekClick();

    QComboBox* cbbOPSelector;
    QDateEdit* dedtBegin;
    QDateEdit* dedtEnd;
    QPushButton* btnToday;
    QPushButton* btnWeek;
};
