#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A text field with an up and a down arrow button. Any text can stand in it;
// its value is the integer the text converts to, or 0. The Up and Down keys
// and the arrow buttons set the text to value + 1 or value - 1 with 32-bit
// wrap and no bounds; a held arrow repeats after 400 ms, then every 100 ms,
// until it is released or a modal box blocks the window (as a failed step's
// error box does), so a failing step is never repeated behind the box.
// Typed characters other than digits, "+", "-", the locale's decimal
// separator and control characters are refused with a beep.
class SpinEdit : public QWidget {
    Q_OBJECT

public:
    explicit SpinEdit(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    std::int32_t value() const;
    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

    void stepBy(std::int32_t steps);

signals:
    // Every change of the text, however made.
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool acceptsCharacter(QChar c) const;

    QLineEdit* m_edit;
    QToolButton* m_up;
    QToolButton* m_down;
};
