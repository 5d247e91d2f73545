#pragma once

#include <optional>

#include <QDialog>

#include "session/session_start.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace mlstim::session {

// The start dialog for a session begun without arguments: plan file,
// participant, output folder, order, viewing distance and pixel pitch. OK
// checks the plan and opens the session; a fault is shown in the dialog and
// the user chooses again.
class StartDialog : public QDialog {
    Q_OBJECT

public:
    explicit StartDialog(QWidget* parent = nullptr);

    // The session opened by OK, once the dialog is accepted.
    std::optional<StartedSession>& started() { return m_started; }
    int intervalMs() const { return m_options.intervalMs; }

    void accept() override;

private:
    void showError(const QString& message);

    QLineEdit* m_plan = nullptr;
    QLineEdit* m_participant = nullptr;
    QLineEdit* m_outputDir = nullptr;
    QComboBox* m_order = nullptr;
    QDoubleSpinBox* m_distance = nullptr;
    QLineEdit* m_pitch = nullptr;
    QLabel* m_error = nullptr;
    SessionOptions m_options;
    std::optional<StartedSession> m_started;
};

} // namespace mlstim::session
