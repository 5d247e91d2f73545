#include "session/trial_screen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "app/stimulus_view.h"
#include "language/language.h"
#include "experiment/design/rating_scale.h"

namespace mlstim::session {

namespace {

// The gap between the two stimulus columns, in logical pixels.
constexpr int ColumnGap = 24;

// A view covers 400 device pixels: fewer logical pixels at a scale factor
// above 1, rounded up.
int ViewSide(double devicePixelRatio)
{
    return static_cast<int>(std::ceil(Surface::StimulusSize / devicePixelRatio));
}

QString Text(std::string_view japanese, std::string_view english)
{
    const std::string text = Say(japanese, english);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString CategoryWording(const RatingCategory& category)
{
    const std::string_view words = ShownWording(category);
    return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
}

QString RatingInstruction()
{
    return QString::fromStdString(RatingInstructionText());
}

double SurfaceGapPx(double devicePixelRatio)
{
    // The left view's logical pixels beyond its surface's 400 device
    // pixels show the background, and so belong to the gap.
    return ViewSide(devicePixelRatio) * devicePixelRatio - Surface::StimulusSize + ColumnGap * devicePixelRatio;
}

TrialScreen::TrialScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("TrialScreen");

    auto* instruction = new QLabel(RatingInstruction(), this);
    instruction->setObjectName("RatingInstruction");
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setWordWrap(true);
    QPalette red = instruction->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    instruction->setPalette(red);
    m_instruction = instruction;

    auto stimulusColumn = [this](const char* viewName, const char* captionName, StimulusView*& view,
                                 QLabel*& caption, const std::shared_ptr<Canvas>& canvas) {
        auto* column = new QVBoxLayout;
        caption = new QLabel(this);
        caption->setObjectName(captionName);
        caption->setAlignment(Qt::AlignCenter);
        view = new StimulusView(canvas, this);
        view->setObjectName(viewName);
        view->installEventFilter(this);
        column->addWidget(caption);
        column->addWidget(view, 0, Qt::AlignCenter);
        return column;
    };
    // The gap between the surfaces is ColumnGap and nothing else, as
    // SurfaceGapPx reports it for the sidecar.
    auto* stimuli = new QHBoxLayout;
    stimuli->setSpacing(0);
    stimuli->addStretch();
    stimuli->addLayout(stimulusColumn("LeftView", "LeftCaption", m_leftView, m_leftCaption, m_left));
    stimuli->addSpacing(ColumnGap);
    stimuli->addLayout(stimulusColumn("RightView", "RightCaption", m_rightView, m_rightCaption, m_right));
    stimuli->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const RatingCategory& category : RatingScale) {
        auto* button = new QPushButton(QStringLiteral("%1\n%2").arg(category.rating).arg(CategoryWording(category)), this);
        button->setObjectName(QStringLiteral("Rating%1").arg(category.rating));
        // The keys belong to the session, never to a focused button: Space
        // must not press a rating.
        button->setFocusPolicy(Qt::NoFocus);
        // Hidden on the other methods' trials without moving the stimuli.
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        const int rating = category.rating;
        connect(button, &QPushButton::clicked, this, [this, rating] { emit ratingClicked(rating); });
        buttons->addWidget(button);
        m_ratingButtons.push_back(button);
    }
    buttons->addStretch();

    m_progressText = new QLabel(this);
    m_progressText->setObjectName("ProgressText");
    m_progressText->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("Progress");
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(400);

    m_notice = new QLabel(this);
    m_notice->setObjectName("NoticeText");
    m_notice->setAlignment(Qt::AlignCenter);
    showNotice({});

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(instruction);
    layout->addSpacing(12);
    layout->addWidget(m_notice);
    layout->addLayout(stimuli);
    layout->addSpacing(16);
    layout->addLayout(buttons);
    layout->addSpacing(16);
    layout->addWidget(m_progressText);
    layout->addWidget(m_progress, 0, Qt::AlignCenter);
    layout->addStretch();

    fitViewsToDevicePixels();
}

void TrialScreen::showStimuli(const TrialStimuli& stimuli, Side comparisonSide, int number, int count)
{
    const bool comparisonRight = comparisonSide == Side::Right;
    *m_left = comparisonRight ? stimuli.test : stimuli.comparison;
    *m_right = comparisonRight ? stimuli.comparison : stimuli.test;
    const QString test = Text("テスト刺激", "Test stimulus");
    const QString comparison = Text("比較刺激", "Comparison");
    m_leftCaption->setText(comparisonRight ? test : comparison);
    m_rightCaption->setText(comparisonRight ? comparison : test);
    m_progressText->setText(Text("試行 %1 / %2", "Trial %1 of %2").arg(number).arg(count));
    m_paintPending = true;
    m_leftView->update();
    m_rightView->update();
}

void TrialScreen::showProgress(int rated, int count)
{
    m_progress->setRange(0, count);
    m_progress->setValue(rated);
}

void TrialScreen::showNotice(const QString& text)
{
    // A space keeps the line's height, so the stimuli never move with it.
    m_notice->setText(text.isEmpty() ? QStringLiteral(" ") : text);
}

void TrialScreen::showBlank()
{
    *m_left = Canvas();
    *m_right = Canvas();
    m_paintPending = false;
    m_leftView->update();
    m_rightView->update();
}

void TrialScreen::showTask(const QString& instruction, bool ratingButtons)
{
    m_instruction->setText(instruction);
    for (QPushButton* button : m_ratingButtons)
        button->setVisible(ratingButtons);
}

void TrialScreen::showComparison(const Canvas& comparison, Side comparisonSide)
{
    StimulusView* view = comparisonSide == Side::Right ? m_rightView : m_leftView;
    *(comparisonSide == Side::Right ? m_right : m_left) = comparison;
    view->repaint();
}

bool TrialScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Both views are painted in the same pass; the later one marks the
    // moment the trial is on the screen.
    if (event->type() == QEvent::Paint && m_paintPending && watched == m_rightView) {
        m_paintPending = false;
        emit stimuliPainted();
    }
    return QWidget::eventFilter(watched, event);
}

void TrialScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitViewsToDevicePixels();
    // Seven buttons of one size, so that no category looks favoured; sized
    // here, in the font the window has given them by now.
    int widest = 0;
    for (QPushButton* button : m_ratingButtons)
        widest = std::max(widest, button->sizeHint().width());
    for (QPushButton* button : m_ratingButtons)
        button->setFixedSize(widest, 64);
    if (QWindow* shownOn = window()->windowHandle())
        connect(shownOn, &QWindow::screenChanged, this, &TrialScreen::fitViewsToDevicePixels, Qt::UniqueConnection);
}

// A view covers 400 device pixels: fewer logical pixels at a scale factor
// above 1. The view draws its surface from its top-left corner, so a
// fraction of a logical pixel left over at a scale such as 1.5 shows the
// background, never a resampled stimulus.
void TrialScreen::fitViewsToDevicePixels()
{
    const int side = ViewSide(devicePixelRatioF());
    m_leftView->setFixedSize(side, side);
    m_rightView->setFixedSize(side, side);
}

} // namespace mlstim::session
