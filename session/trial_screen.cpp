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
#include <QTextLayout>
#include <QWindow>

#include "app/stimulus_view.h"
#include "language/language.h"
#include "experiment/design/rating_scale.h"
#include "experiment/run/run_texts.h"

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

// Text broken into lines of at most width pixels in the font, at the places
// the language allows a break (between words, or between most Japanese
// characters); a single word wider than that keeps its line.
QString Wrapped(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join('\n');
}

// A rating button's text: the rating above the category's words, these
// wrapped to wrapWidth pixels in the font (0: on one line).
QString CategoryButtonText(const RatingCategory& category, int wrapWidth, const QFont& font)
{
    const QString words = CategoryWording(category);
    return QStringLiteral("%1\n%2").arg(category.rating).arg(wrapWidth > 0 ? Wrapped(words, font, wrapWidth) : words);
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

    // The plan's text is shown as it is, never read as markup.
    m_rowInstruction = new QLabel(this);
    m_rowInstruction->setObjectName("RowInstruction");
    m_rowInstruction->setTextFormat(Qt::PlainText);
    m_rowInstruction->setAlignment(Qt::AlignCenter);
    m_rowInstruction->setWordWrap(true);
    m_rowInstruction->setPalette(red);
    m_rowInstruction->hide();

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

    // The row asks for no width of its own: its buttons narrow to the room
    // the screen gives them (fitRatingButtons), so that the window never
    // demands more width than the screen has.
    m_ratingRow = new QWidget(this);
    m_ratingRow->setObjectName("RatingButtons");
    m_ratingRow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_ratingRow->installEventFilter(this);
    auto* buttons = new QHBoxLayout(m_ratingRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    for (const RatingCategory& category : RatingScale) {
        auto* button = new QPushButton(CategoryButtonText(category, 0, font()), m_ratingRow);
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
    layout->addWidget(m_rowInstruction);
    layout->addSpacing(12);
    layout->addWidget(m_notice);
    layout->addLayout(stimuli);
    layout->addSpacing(16);
    layout->addWidget(m_ratingRow);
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
    m_progressText->setText(QString::fromStdString(TrialProgressText(number, static_cast<std::size_t>(count))));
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

void TrialScreen::showTask(const QString& instruction, const QString& rowInstruction, bool ratingButtons)
{
    m_instruction->setText(instruction);
    m_rowInstruction->setText(rowInstruction);
    m_rowInstruction->setVisible(!rowInstruction.isEmpty());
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
    // The buttons are fitted to the row's new width before the row lays
    // them out.
    if (event->type() == QEvent::Resize && watched == m_ratingRow)
        fitRatingButtons();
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
    if (QWindow* shownOn = window()->windowHandle())
        connect(shownOn, &QWindow::screenChanged, this, &TrialScreen::fitViewsToDevicePixels, Qt::UniqueConnection);
}

// Seven buttons of one size, so that no category looks favoured: as wide as
// the widest category's words on one line where the row has room for seven
// of them, else as wide as the row allows, with each category's words
// wrapped to that width and the buttons as tall as the most lines need.
void TrialScreen::fitRatingButtons()
{
    const int count = static_cast<int>(m_ratingButtons.size());
    const int room = (m_ratingRow->width() - m_ratingRow->layout()->spacing() * (count - 1)) / count;
    QSize size = setCategoryTexts(0);
    if (size.width() > room) {
        // The style's margins around a text stay what they are on one line.
        int widestText = 0;
        for (QPushButton* button : m_ratingButtons)
            widestText = std::max(widestText, button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width());
        size = setCategoryTexts(std::max(1, room - (size.width() - widestText)));
    }
    for (QPushButton* button : m_ratingButtons)
        button->setFixedSize(size);
}

// Sets the buttons' texts with the words wrapped to wrapWidth pixels (0: one
// line each) and returns the size that shows every one of them whole, at
// least the usual 64 pixels tall.
QSize TrialScreen::setCategoryTexts(int wrapWidth)
{
    QSize size(0, 64);
    for (std::size_t index = 0; index < m_ratingButtons.size(); ++index) {
        QPushButton* button = m_ratingButtons[index];
        button->setText(CategoryButtonText(RatingScale[index], wrapWidth, button->font()));
        size = size.expandedTo(button->sizeHint());
    }
    return size;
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
