#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace mlstim::session {

class SessionWindow;

// Types keys into a session window, one whenever the window waits for a
// key, as an observer would: what the process tests and the screenshot
// script use to drive a real mlstim-session. The script is a list of words:
// "space", "escape", "backspace", "enter", "1".."7", "kp1".."kp7" (the
// keypad), or "click:NAME" for the button of that object name.
class KeyFeeder : public QObject {
    Q_OBJECT

public:
    KeyFeeder(SessionWindow& window, const QStringList& script);

    // The script in the environment variable MLSTIM_SESSION_KEYS, if set:
    // words separated by spaces.
    static QStringList ScriptFromEnvironment();

private:
    void feedNext();

    SessionWindow& m_window;
    QStringList m_script;
    QTimer m_poll;
};

} // namespace mlstim::session
