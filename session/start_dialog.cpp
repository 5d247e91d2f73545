/*
 * Collects a session's settings in a form and turns them into an open session. The constructor
 * builds the widgets and wires the buttons; the text fields are read and checked only on OK, when
 * accept() copies the form into a fresh SessionOptions, checks it field by field and passes it to
 * OpenSessionFor. The first problem goes to showError and ends that attempt with the dialog still
 * open and the entries kept. On success the session and its options are stored before the dialog
 * closes, so the caller reads them after acceptance.
 */
#include "session/start_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "language/language.h"
#include "experiment/design/participant.h"
#include "experiment/design/visual_angle.h"

namespace mlstim::session {

namespace {

QString Text(std::string_view japanese, std::string_view english)
{
    const std::string text = Say(japanese, english);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A line edit with a button that fills it from a file or folder chooser.
QWidget* WithBrowseButton(QLineEdit* edit, const char* buttonName, std::function<QString()> choose)
{
    // The row starts without a parent: its layout takes over the edit, and the form that receives
    // the row makes it the dialog's child, which then deletes it.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* button = new QPushButton(Text("参照…", "Browse…"), row);
    button->setObjectName(buttonName);
    layout->addWidget(button);
    // The chooser is captured by value because it runs on clicks long after this function has
    // returned. An empty result, as from a cancelled file dialog, leaves the typed path alone.
    QObject::connect(button, &QPushButton::clicked, edit, [edit, choose] {
        if (const QString chosen = choose(); !chosen.isEmpty())
            edit->setText(chosen);
    });
    return row;
}

} // namespace

StartDialog::StartDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("StartDialog");
    setWindowTitle(Text("ミュラー・リヤー錯視の測定 — セッションの開始", "Müller-Lyer illusion measurement — start a session"));

    m_plan = new QLineEdit(this);
    m_plan->setObjectName("PlanEdit");
    m_participant = new QLineEdit(this);
    m_participant->setObjectName("ParticipantEdit");
    m_participant->setPlaceholderText(Text("英数字と - _ のみ（例 P01）", "letters, digits, - and _ only (e.g. P01)"));
    m_outputDir = new QLineEdit(this);
    m_outputDir->setObjectName("OutputDirEdit");
    m_outputDir->setPlaceholderText(Text("空欄：計画と同じフォルダの results/", "empty: results/ beside the plan"));
    m_order = new QComboBox(this);
    m_order->setObjectName("OrderBox");
    // The second argument is the item's data, the language-independent word that accept() gives to
    // ParseTrialOrder; change it only together with that parser. The first item added is the one
    // selected at the start.
    m_order->addItem(Text("ブロックごとに無作為（blocked）", "random within each block (blocked)"), "blocked");
    m_order->addItem(Text("計画の順（fixed）", "the plan's order (fixed)"), "fixed");
    m_order->addItem(Text("全体を無作為（random）", "random over all trials (random)"), "random");
    m_distance = new QDoubleSpinBox(this);
    m_distance->setObjectName("DistanceBox");
    // The range comes before the value, since a spin box clamps setValue to the range it has then,
    // by default at most 99.99.
    m_distance->setRange(1, 1000);
    m_distance->setDecimals(1);
    m_distance->setSuffix(" cm");
    m_distance->setValue(DefaultViewingDistanceCm);
    m_pitch = new QLineEdit(this);
    m_pitch->setObjectName("PitchEdit");
    // This is only a hint in the empty field, rounded to four decimals (0.24768 shows as 0.2477);
    // accept() never reads it as a pitch.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_pitch->setPlaceholderText(Text("空欄：画面から取得した値 %1 mm", "empty: the value from the screen, %1 mm")
                                        .arg(QString::number(ScreenPixelPitchMm(*screen), 'f', 4)));
    m_error = new QLabel(this);
    m_error->setObjectName("ErrorText");
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_error->setPalette(red);
    m_error->hide();

    auto* form = new QFormLayout;
    form->addRow(Text("計画ファイル", "Plan file"), WithBrowseButton(m_plan, "PlanBrowse", [this] {
                     return QFileDialog::getOpenFileName(this, Text("計画ファイル", "Plan file"), m_plan->text(),
                                                         Text("CSV (*.csv);;すべて (*)", "CSV (*.csv);;All files (*)"));
                 }));
    form->addRow(Text("参加者ID", "Participant ID"), m_participant);
    form->addRow(Text("保存先フォルダ", "Output folder"), WithBrowseButton(m_outputDir, "OutputDirBrowse", [this] {
                     return QFileDialog::getExistingDirectory(this, Text("保存先フォルダ", "Output folder"), m_outputDir->text());
                 }));
    form->addRow(Text("試行の順序", "Order of trials"), m_order);
    form->addRow(Text("観察距離", "Viewing distance"), m_distance);
    form->addRow(Text("画素ピッチ（mm）", "Pixel pitch (mm)"), m_pitch);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    buttons->button(QDialogButtonBox::Ok)->setText(Text("開始", "Start"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text("キャンセル", "Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &StartDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StartDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

// Replaces any earlier message. It returns nothing, so accept() can report a problem and leave in
// one statement.
void StartDialog::showError(const QString& message)
{
    m_error->setText(message);
    m_error->show();
}

void StartDialog::accept()
{
    SessionOptions options;
    options.planPath = m_plan->text().trimmed().toStdString();
    options.participant = m_participant->text().trimmed().toStdString();
    options.outputDir = m_outputDir->text().trimmed().toStdString();
    // Dereferenced without a check, which relies on each item's data being a word the parser
    // knows.
    options.order = *ParseTrialOrder(m_order->currentData().toString().toStdString());
    options.viewingDistanceCm = m_distance->value();

    if (options.planPath.empty())
        return showError(Text("計画ファイルを選んでください。", "Choose a plan file."));
    if (const std::string problem = ParticipantProblem(options.participant); !problem.empty())
        return showError(QString::fromStdString(problem));
    if (const QString pitch = m_pitch->text().trimmed(); !pitch.isEmpty()) {
        bool ok = false;
        const double mm = pitch.toDouble(&ok);
        if (!ok || !(mm > 0) || !std::isfinite(mm))
            return showError(Text("画素ピッチは正の数（mm）で入れてください。空欄なら画面から取得した値を使います。",
                                  "Give the pixel pitch as a positive number (mm); left empty, the value from the screen is used."));
        options.pixelPitchMm = mm;
    }

    const QScreen* screen = QGuiApplication::primaryScreen();
    try {
        // Comes after the form's own checks, so a missing plan path or a bad ID opens nothing. If
        // it throws, m_started keeps its earlier value.
        m_started = OpenSessionFor(options, *screen);
    } catch (const std::exception& error) {
        return showError(QString::fromUtf8(error.what()));
    }
    // Kept only for a session that opened, as intervalMs() answers from it.
    m_options = options;
    // The base class's accept closes the dialog with the accepted result; unqualified, the call
    // would re-enter this method.
    QDialog::accept();
}

} // namespace mlstim::session
