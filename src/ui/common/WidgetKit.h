#pragma once
// The few widget builders every form of the window shares.
#include <QColor>
#include <QFont>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// A font by its pixel height, as the forms give their sizes.
QFont PixelFont(const char* family, int pixels);
// A plain widget filled with one colour.
QWidget* ColouredPanel(QWidget* parent, const char* name, const QColor& colour);
// A flat button with the pointing cursor and a shade under the mouse (Tahoma, pixels high).
QPushButton* FlatButton(QWidget* parent, const char* name, const QString& caption, int pixels);
// A field's grey caption over its control (Tahoma 16 px).
QLabel* CaptionLabel(QWidget* parent, const QString& text);
// An editable list tall enough for a whole line of its font in its edit: at the list's own height
// the edit is a few pixels short and the breve of «Й» falls off the top.
void FitEditableList(QComboBox* list);
// Letters typed, pasted or set turn into capitals.
void UpperCaseInput(QLineEdit* edit);
void UpperCaseInput(QPlainTextEdit* memo);
// The frame of a checked control: valid RGB(128,255,0) or invalid RGB(255,21,21), drawn over the
// control's edge so that nothing inside it moves.
void SetFrameColour(QWidget* control, bool valid);
void ClearFrameColour(QWidget* control);
// The frame's colour, invalid when the control has none.
QColor FrameColour(const QWidget* control);
