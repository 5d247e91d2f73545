/*
 * Plays a list of words into a session window as key presses or button clicks. A timer started by
 * the constructor looks at the list on each tick and takes at most one word, and only while the
 * window is visible and waiting for a key, so the script keeps step with the session. The list is
 * filled at once from the environment variable or bit by bit from standard input, whose notifier
 * appends to the same list that the timer empties.
 */
#include "session/key_feeder.h"

#include <iostream>

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>

#include "language/language.h"
#include "session/session_window.h"

namespace mlstim::session {

// The window is also the QObject parent and deletes the feeder, so FromEnvironment need not keep
// the pointers it creates.
KeyFeeder::KeyFeeder(SessionWindow& window, const QStringList& script)
    : QObject(&window)
    , m_window(window)
    , m_script(script)
{
    connect(&m_poll, &QTimer::timeout, this, &KeyFeeder::feedNext);
    // Repeats even while the list is empty, because standard input may still add words.
    m_poll.start(1);
}

void KeyFeeder::FromEnvironment(SessionWindow& window)
{
    if (!qEnvironmentVariableIsSet("MLSTIM_SESSION_KEYS"))
        return;
    const QString script = qEnvironmentVariable("MLSTIM_SESSION_KEYS");
    if (script.trimmed() == QLatin1String("-"))
        (new KeyFeeder(window, {}))->readStandardInput();
    else
        new KeyFeeder(window, script.split(' ', Qt::SkipEmptyParts));
}

void KeyFeeder::readStandardInput()
{
    m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input gives 0 and a failed read -1. A notifier left enabled at end of input would
        // fire again and again.
        if (got <= 0) {
            m_input->setEnabled(false);
            return;
        }
        // A word cut by the end of a read waits for the rest of it.
        m_partial += QString::fromUtf8(buffer, got);
        QStringList words = m_partial.split(QRegularExpression(QStringLiteral("\\s+")));
        // With "space ent" read, "ent" stays here until "er" and white space arrive; after a
        // trailing newline the last piece is empty.
        m_partial = words.takeLast();
        for (const QString& word : words)
            if (!word.isEmpty())
                m_script += word;
    });
}

void KeyFeeder::feedNext()
{
    if (m_script.isEmpty() || !m_window.waitingForKey() || !m_window.isVisible())
        return;
    // The word leaves the list before it is played, so an unknown one is reported once and not
    // tried again.
    feedWord(m_script.takeFirst());
}

void KeyFeeder::feedWord(const QString& word)
{
    if (word.startsWith(QStringLiteral("click:"))) {
        if (auto* button = m_window.findChild<QPushButton*>(word.mid(6)))
            button->click();
        else
            std::cerr << "mlstim-session: " << Say("押すボタンがありません: ", "no button to click: ")
                      << word.mid(6).toStdString() << '\n';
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
    } else if (const QString arrow = word.startsWith(QLatin1String("shift+")) ? word.mid(6) : word;
               arrow == QLatin1String("left") || arrow == QLatin1String("right") || arrow == QLatin1String("up")
               || arrow == QLatin1String("down")) {
        key = arrow == QLatin1String("left")    ? Qt::Key_Left
              : arrow == QLatin1String("right") ? Qt::Key_Right
              : arrow == QLatin1String("up")    ? Qt::Key_Up
                                                : Qt::Key_Down;
        if (arrow != word)
            modifiers = Qt::ShiftModifier;
    } else if (word.size() == 1 && word[0] >= '1' && word[0] <= '7') {
        // Qt's digit keys are consecutive: "3" gives Key_1 + 2, which is Key_3.
        key = Qt::Key_1 + (word[0].unicode() - '1');
        text = word;
    } else if (word.size() == 3 && word.startsWith(QLatin1String("kp")) && word[2] >= '1' && word[2] <= '7') {
        key = Qt::Key_1 + (word[2].unicode() - '1');
        modifiers = Qt::KeypadModifier;
        text = word.mid(2);
    } else {
        std::cerr << "mlstim-session: " << Say("知らないキーの語です: ", "unknown key word: ") << word.toStdString()
                  << '\n';
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    // sendEvent returns after the window has handled the event, so events on the stack suffice and
    // the press is done before the release.
    QApplication::sendEvent(&m_window, &press);
    QApplication::sendEvent(&m_window, &release);
}

} // namespace mlstim::session
