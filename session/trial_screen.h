#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "experiment/design/rating_scale.h"
#include "experiment/design/trial_order.h"
#include "session/trial_stimuli.h"
#include "stimulus/canvas.h"

class QLabel;
class QProgressBar;
class QPushButton;
class StimulusView;

namespace mlstim::session {

// The screen of one trial: the rating instruction above the two stimuli,
// the seven categories below them as buttons with their keys, and the
// progress. Each stimulus is shown 400 x 400 device pixels, one surface
// pixel to one device pixel, through the window's own view; the texts and
// buttons around them wrap and narrow to the screen's width, so that the
// screen fits a small screen at a large scale factor. The observer sees no
// parameter of the trial here.
class TrialScreen : public QWidget {
    Q_OBJECT

public:
    explicit TrialScreen(QWidget* parent = nullptr);

    // Shows a trial's stimuli, the comparison on its side and the test on the
    // other, and "trial number of count".
    void showStimuli(const TrialStimuli& stimuli, Side comparisonSide, int number, int count);
    // The progress bar: rated of count trials have a rating.
    void showProgress(int rated, int count);
    // A line above the stimuli (a withdrawn trial shown again); "" for none.
    void showNotice(const QString& text);
    // Both surfaces white, as between trials.
    void showBlank();
    // The sentence above the stimuli that says what to do, the plan row's
    // own line under it ("" for none: no line, as on a plan without one),
    // and whether the rating buttons show (a rating trial) or not (the other
    // methods, which take their keys).
    void showTask(const QString& instruction, const QString& rowInstruction, bool ratingButtons);
    // A new comparison on the shown trial (an adjustment key), at once.
    void showComparison(const Canvas& comparison, Side comparisonSide);

    StimulusView* leftView() const { return m_leftView; }
    StimulusView* rightView() const { return m_rightView; }

signals:
    void ratingClicked(int rating);
    // The stimuli of the trial last given to showStimuli are being painted.
    void stimuliPainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitViewsToDevicePixels();
    void fitRatingButtons();
    QSize setCategoryTexts(int wrapWidth);

    // Shared with the views that show them.
    std::shared_ptr<Canvas> m_left = std::make_shared<Canvas>();
    std::shared_ptr<Canvas> m_right = std::make_shared<Canvas>();
    StimulusView* m_leftView = nullptr;
    StimulusView* m_rightView = nullptr;
    QLabel* m_leftCaption = nullptr;
    QLabel* m_rightCaption = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_instruction = nullptr;
    QLabel* m_rowInstruction = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_ratingRow = nullptr;
    std::vector<QPushButton*> m_ratingButtons;
    bool m_paintPending = false;
};

// The rating instruction, in the window's words, with the categories of the
// rating scale, in the session's language.
QString RatingInstruction();

// A category's wording on the screen, in the session's language (the
// journal keeps the Japanese wording of the rating scale).
QString CategoryWording(const RatingCategory& category);

// The gap the trial screen leaves between the two surfaces, in device
// pixels, at a device-pixel ratio: from the right edge of the left
// surface's 400 pixels to the left edge of the right surface.
double SurfaceGapPx(double devicePixelRatio);

} // namespace mlstim::session
