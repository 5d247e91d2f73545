#include "session/key_feeder.h"

#include <iostream>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "session/session_window.h"

namespace mlstim::session {

KeyFeeder::KeyFeeder(SessionWindow& window, const QStringList& script)
    : QObject(&window)
    , m_window(window)
    , m_script(script)
{
    connect(&m_poll, &QTimer::timeout, this, &KeyFeeder::feedNext);
    m_poll.start(1);
}

QStringList KeyFeeder::ScriptFromEnvironment()
{
    return qEnvironmentVariable("MLSTIM_SESSION_KEYS").split(' ', Qt::SkipEmptyParts);
}

void KeyFeeder::feedNext()
{
    if (m_script.isEmpty()) {
        m_poll.stop();
        return;
    }
    if (!m_window.waitingForKey() || !m_window.isVisible())
        return;
    const QString word = m_script.takeFirst();
    if (word.startsWith(QStringLiteral("click:"))) {
        if (auto* button = m_window.findChild<QPushButton*>(word.mid(6)))
            button->click();
        else
            std::cerr << "mlstim-session: no button " << word.mid(6).toStdString() << " to click\n";
        return;
    }
    int key = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
    if (word == QLatin1String("space")) {
        key = Qt::Key_Space;
        text = QStringLiteral(" ");
    } else if (word == QLatin1String("escape")) {
        key = Qt::Key_Escape;
    } else if (word == QLatin1String("backspace")) {
        key = Qt::Key_Backspace;
    } else if (word == QLatin1String("enter")) {
        key = Qt::Key_Return;
    } else if (word.size() == 1 && word[0] >= '1' && word[0] <= '7') {
        key = Qt::Key_1 + (word[0].unicode() - '1');
        text = word;
    } else if (word.size() == 3 && word.startsWith(QLatin1String("kp")) && word[2] >= '1' && word[2] <= '7') {
        key = Qt::Key_1 + (word[2].unicode() - '1');
        modifiers = Qt::KeypadModifier;
        text = word.mid(2);
    } else {
        std::cerr << "mlstim-session: unknown key word " << word.toStdString() << '\n';
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(&m_window, &press);
    QApplication::sendEvent(&m_window, &release);
}

} // namespace mlstim::session
