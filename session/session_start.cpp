#include "session/session_start.h"

#include <cmath>

#include <QScreen>

#include "experiment/design/visual_angle.h"
#include "session/trial_screen.h"

namespace mlstim::session {

ScreenInfo DescribeScreen(const QScreen& screen)
{
    const double scale = screen.devicePixelRatio();
    const QSize size = screen.geometry().size();
    return {static_cast<std::int32_t>(std::lround(size.width() * scale)),
            static_cast<std::int32_t>(std::lround(size.height() * scale)), scale};
}

double ScreenPixelPitchMm(const QScreen& screen)
{
    // Qt gives the dots per inch of logical pixels; a stimulus pixel is a
    // device pixel, devicePixelRatio of which make one logical pixel.
    // A screen that reports no physical size is taken to be of 96 dots per
    // inch, the desktops' nominal density; --pixel-pitch corrects it.
    double dotsPerInch = screen.physicalDotsPerInch();
    if (!std::isfinite(dotsPerInch) || dotsPerInch <= 0)
        dotsPerInch = 96;
    return PixelPitchFromDpi(dotsPerInch * screen.devicePixelRatio());
}

StartedSession OpenSessionFor(const SessionOptions& options, const QScreen& screen)
{
    return OpenSessionFor(ReadPlan(options.planPath), options, screen);
}

StartedSession OpenSessionFor(Plan plan, const SessionOptions& options, const QScreen& screen)
{
    StartedSession started{std::move(plan), {}};
    SessionRequest request;
    request.participant = options.participant;
    request.outputDir = options.outputDir;
    request.order = options.order;
    request.sides = options.sides;
    request.seed = options.seed;
    request.screen = DescribeScreen(screen);
    request.pixelPitchMm = options.pixelPitchMm ? *options.pixelPitchMm : ScreenPixelPitchMm(screen);
    request.viewingDistanceCm = options.viewingDistanceCm;
    request.surfaceGapPx = SurfaceGapPx(screen.devicePixelRatio());
    started.session = StartSession(started.plan, request);
    return started;
}

} // namespace mlstim::session
