/*
 * Joins a line edit and two arrow buttons into one integer field. The text is the only state: a
 * step converts it to a number, adds to it and writes it back, and the line edit's change signal
 * is passed on, so typing, stepping and setText notify alike. The event filter sees the line
 * edit's keys first and steps, refuses or lets them through.
 */
#include "app/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include "stimulus/str_to_int.h"
#include "stimulus/wrap.h"

SpinEdit::SpinEdit(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(text, this))
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    // Focus given to the whole widget lands in the line edit; the arrows take none, so Tab does
    // not stop at them.
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    for (QToolButton* button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(400);
        button->setAutoRepeatInterval(100);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName("up");
    m_down->setObjectName("down");

    connect(m_up, &QToolButton::clicked, this, [this] {
        m_edit->setFocus(Qt::MouseFocusReason);
        stepBy(1);
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        m_edit->setFocus(Qt::MouseFocusReason);
        stepBy(-1);
    });
    // Connected after the line edit got its first text, which therefore raises no signal.
    connect(m_edit, &QLineEdit::textChanged, this, &SpinEdit::textChanged);
    m_edit->installEventFilter(this);
}

QString SpinEdit::text() const
{
    return m_edit->text();
}

void SpinEdit::setText(const QString& text)
{
    m_edit->setText(text);
}

std::int32_t SpinEdit::value() const
{
    return mlstim::StrToIntOrZero(m_edit->text().toStdString());
}

void SpinEdit::stepBy(std::int32_t steps)
{
    // A text that is no integer counts as 0, so a step up from "abc" gives "1". At the upper end
    // 2147483647 + 1 wraps to -2147483648.
    m_edit->setText(QString::number(mlstim::WrapAdd(value(), steps)));
}

bool SpinEdit::acceptsCharacter(QChar c) const
{
    // Tested first, because both are control characters and the next test would accept them.
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
        return false;
    // Backspace and Delete arrive as control characters and must pass, or the text could not be
    // erased.
    if (c.category() == QChar::Other_Control)
        return true;
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-')
           || QLocale().decimalPoint() == QString(c);
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true below keeps a key from the line edit; returning false hands it on. Only key
    // presses are filtered, so pasted text can hold any character.
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Up:
        stepBy(1);
        return true;
    case Qt::Key_Down:
        stepBy(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QApplication::beep();
        return true;
    default:
        break;
    }
    // Shortcuts (paste, cut, undo) and other control keys pass; typed
    // characters are filtered one by one.
    const QString typed = key->text();
    // Keys such as Left and Home carry no text and go straight to the line edit.
    if (typed.isEmpty() || key->modifiers().testFlag(Qt::ControlModifier))
        return false;
    for (const QChar c : typed) {
        if (!acceptsCharacter(c)) {
            QApplication::beep();
            return true;
        }
    }
    return false;
}

bool SpinEdit::event(QEvent* event)
{
    // The mouse release goes to the box, never to the arrow, so the arrow is
    // let go here; a button no longer down stops its repeat timer.
    if (event->type() == QEvent::WindowBlocked) {
        m_up->setDown(false);
        m_down->setDown(false);
    }
    return QWidget::event(event);
}

// At 73 by 29, half is 14: both arrows start at x 54, the upper covers y 2 to 14 and the lower 14
// to 27, which leaves a border of 2 pixels. The right text margin keeps digits from running under
// them.
void SpinEdit::resizeEvent(QResizeEvent*)
{
    // The arrow buttons sit inside the field's right edge, up over down.
    const int buttonWidth = 17;
    const int half = height() / 2;
    m_edit->setGeometry(0, 0, width(), height());
    m_edit->setTextMargins(0, 0, buttonWidth, 0);
    m_up->setGeometry(width() - buttonWidth - 2, 2, buttonWidth, half - 2);
    m_down->setGeometry(width() - buttonWidth - 2, half, buttonWidth, height() - half - 2);
}
