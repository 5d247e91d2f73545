#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

namespace mlstim::session {

class SessionWindow;

// Types keys into a session window, one whenever the window waits for a
// key, as an observer would: what the process tests and the screenshot
// script use to drive a real mlstim-session. The script is a list of words:
// "space", "escape", "backspace", "enter", "1".."7", "kp1".."kp7" (the
// keypad), "left", "right", "up", "down" (the arrows; "shift+left" and so
// on with Shift), or "click:NAME" for the button of that object name.
class KeyFeeder : public QObject {
    Q_OBJECT

public:
    KeyFeeder(SessionWindow& window, const QStringList& script);

    // Also types the words that arrive on standard input, as they arrive,
    // so that a test can wait for what the session did before it goes on.
    void readStandardInput();

    // Sets up the feeder that the environment variable MLSTIM_SESSION_KEYS
    // asks for: its words separated by spaces, or "-" for the words of
    // standard input. Without the variable: none.
    static void FromEnvironment(SessionWindow& window);

private:
    void feedNext();
    void feedWord(const QString& word);

    SessionWindow& m_window;
    QStringList m_script;
    QTimer m_poll;
    QSocketNotifier* m_input = nullptr;
    QString m_partial;
};

} // namespace mlstim::session
