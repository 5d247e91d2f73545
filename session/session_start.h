#pragma once

#include "experiment/design/plan.h"
#include "experiment/run/session_files.h"
#include "session/session_options.h"

class QScreen;

namespace mlstim::session {

// A session with its plan, ready for the window.
struct StartedSession {
    Plan plan;
    OpenSession session;
};

// The screen's size and scale in device pixels.
ScreenInfo DescribeScreen(const QScreen& screen);

// The size of one device pixel in millimetres, from the size the screen
// reports for itself.
double ScreenPixelPitchMm(const QScreen& screen);

// Reads and checks the plan, then starts or resumes the participant's
// session on that screen (StartSession): raises PlanError for the plan,
// SessionRefused or Error for the rest, before anything is shown.
StartedSession OpenSessionFor(const SessionOptions& options, const QScreen& screen);
// The same with the plan already read and checked.
StartedSession OpenSessionFor(Plan plan, const SessionOptions& options, const QScreen& screen);

} // namespace mlstim::session
