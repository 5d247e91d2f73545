/*
 * Builds the window and ties its controls to the drawing functions. Creating a parameter's control
 * sets its text and fills its slot in m_fields; connectHandlers then routes the signals that draw
 * or save through dispatch, which runs one handler, repaints both views and reports an error. The
 * drawing handlers read all texts anew through fieldTexts and draw into the canvases, which the
 * views share, so no handler has to touch a view. Every slot must be filled before the first
 * drawing, and the signals are connected only after that.
 */
#include "app/form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "app/error_box.h"
#include "app/platform.h"
#include "app/spin_edit.h"
#include "app/stimulus_view.h"
#include "image/bmp.h"
#include "files/file_write.h"
#include "stimulus/comparison.h"
#include "stimulus/parameters.h"
#include "stimulus/surface_layout.h"
#include "stimulus/draw_stimuli.h"

namespace {

const QColor clBlack(0, 0, 0);
const QColor clBlue(0, 0, 255);
const QColor clRed(255, 0, 0);
const QColor clTeal(0, 128, 128);

// The window's font. Where the named Japanese Gothic is not installed, the
// proportional IPA Gothic of matching metrics stands in for it.
QFont WindowFont()
{
    const QString family = QStringLiteral("ＭＳ Ｐゴシック");
    QFont::insertSubstitutions(family, {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                                        QStringLiteral("IPAexGothic"), QStringLiteral("IPAGothic")});
    QFont font(family);
    // A size in pixels, not points, keeps the text in step with the fixed pixel layout whatever
    // the screen's resolution.
    font.setPixelSize(19);
    return font;
}

// Works on a copy of the widget's palette, so its other colours stay. Three roles are set because
// labels draw with WindowText, edit fields with Text and buttons with ButtonText.
void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The close button's glyph: a cross, drawn rather than loaded.
QIcon CloseGlyph()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 0, 0), 2.5));
    painter.drawLine(QPointF(4.5, 4.5), QPointF(13.5, 13.5));
    painter.drawLine(QPointF(13.5, 4.5), QPointF(4.5, 13.5));
    return QIcon(pixmap);
}

// A small picture of the illusion for the window's icon.
QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawLine(6, 16, 25, 16);
    painter.drawLine(6, 16, 11, 11);
    painter.drawLine(6, 16, 11, 21);
    painter.drawLine(25, 16, 20, 11);
    painter.drawLine(25, 16, 20, 21);
    return QIcon(pixmap);
}

// The parameter of a field of the window; every field has one.
const mlstim::Parameter& ParameterOf(const char* field)
{
    // Callers must get a reference into the table itself, not a copy: createControls works out the
    // parameter's index from its address. The name has to be in the table, which the assertion
    // checks only in builds that keep assertions.
    const mlstim::Parameter* parameter = mlstim::FindParameterOfField(field);
    Q_ASSERT_X(parameter, field, "a field without a parameter");
    return *parameter;
}

QString Utf8(std::string_view text)
{
    // The length is passed because a string_view need not end in a NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A field's caption as the parameter table gives it.
QString CaptionOf(const char* field)
{
    return Utf8(ParameterOf(field).caption);
}

} // namespace

// The canvases are made first, as createControls hands them to the views. Everything else follows
// in a fixed order: font, controls, focus, signals, first drawing.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , m_image1(std::make_shared<mlstim::Canvas>())
    , m_image2(std::make_shared<mlstim::Canvas>())
{
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("基礎実験・ミュラー・リヤー錯視の測定（SD法（カテゴリー判断））"));
    setWindowIcon(ProgramIcon());
    // Set before createControls, which measures the label texts with this font; the child controls
    // inherit it.
    setFont(WindowFont());
    setAutoFillBackground(true);
    setGeometry(4, 13, 1008, 698);

    createControls();
    // The first focus goes to the first control of the tab order.
    BitBtn1->setFocus(Qt::OtherFocusReason);
    // Connected only now: the initial texts and the initial figure kind would otherwise start
    // drawings while m_fields still holds null pointers.
    connectHandlers();
    // Called through dispatch so that an error in the first drawing is shown in the error box
    // instead of leaving the constructor.
    dispatch(&TForm1::FormCreate);
}

void TForm1::createControls()
{
    // Labels widen to their text, as a font of other metrics than the
    // designed one must not clip them. Several labels share a text.
    const QFontMetrics metrics(font());
    QHash<QString, int> textWidths;
    auto label = [&](const char* name, const QString& text, QRect box, const QColor* colour = nullptr) {
        auto* control = new QLabel(text, this);
        control->setObjectName(name);
        auto width = textWidths.find(text);
        if (width == textWidths.end())
            width = textWidths.insert(text, metrics.horizontalAdvance(text));
        // The designed width is the minimum. A "pixels" label designed 45 wide becomes 52 if the
        // font needs 52, and stays 45 if it needs 40.
        control->setGeometry(box.x(), box.y(), std::max(box.width(), *width), box.height());
        if (colour)
            SetTextColour(control, *colour);
        return control;
    };
    // A parameter's field starts with the parameter's initial text, and is
    // read for the drawing in the table's order.
    auto field = [this](const char* name, QLineEdit* control) {
        const mlstim::Parameter& parameter = ParameterOf(name);
        // The distance from the start of the table is the parameter's index, so m_fields follows
        // the table's order however the controls below are arranged.
        m_fields[static_cast<std::size_t>(&parameter - mlstim::Parameters.data())] = control;
        control->setText(Utf8(parameter.initialText));
    };
    auto edit = [this, field](const char* name, QRect box, const QColor* colour = nullptr) {
        auto* control = new QLineEdit(this);
        control->setObjectName(name);
        control->setGeometry(box);
        if (colour)
            SetTextColour(control, *colour);
        field(name, control);
        return control;
    };
    // The slot in m_fields gets the inner line edit, so fieldTexts reads spin fields and plain
    // fields alike. The colour is set on the outer widget and reaches the line edit by palette
    // inheritance.
    auto spin = [this, field](const char* name, QRect box, const QColor& colour) {
        auto* control = new SpinEdit(QString(), this);
        control->setObjectName(name);
        control->setGeometry(box);
        SetTextColour(control, colour);
        field(name, control->lineEdit());
        return control;
    };
    auto button = [this](const char* name, const QString& text, QRect box) {
        auto* control = new QPushButton(text, this);
        control->setObjectName(name);
        control->setGeometry(box);
        control->setAutoDefault(true); // Enter presses a focused button
        // Lets TForm1::eventFilter see the C key before the button does.
        control->installEventFilter(this);
        return control;
    };

    Image1 = new StimulusView(m_image1, this);
    Image1->setObjectName("Image1");
    const mlstim::SurfaceLayout& surfaces = mlstim::WindowSurfaces;
    Image1->setGeometry(surfaces.testLeft, surfaces.top, surfaces.size(), surfaces.size());
    label("Label26", QStringLiteral("テスト刺激"), {0, 20, 84, 19});
    Image2 = new StimulusView(m_image2, this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(surfaces.comparisonLeft(), surfaces.top, surfaces.size(), surfaces.size());
    label("Label27", QStringLiteral("比較刺激"), {916, 20, 76, 19});

    const QString gray = QStringLiteral("（0黒～255白）");
    label("Label16", CaptionOf("Edit9"), {168, 424, 107, 19});
    Edit9 = edit("Edit9", {280, 420, 57, 27});
    label("Label17", gray, {344, 424, 117, 19});
    label("Label14", CaptionOf("Edit8"), {180, 456, 91, 19});
    Edit8 = edit("Edit8", {280, 452, 57, 27});
    label("Label15", "pixels", {344, 456, 45, 19});
    label("Label18", CaptionOf("Edit10"), {180, 484, 91, 19});
    Edit10 = edit("Edit10", {280, 480, 57, 27});
    label("Label19", "pixels", {344, 484, 45, 19});
    label("Label20", CaptionOf("Edit11"), {180, 516, 95, 19});
    Edit11 = edit("Edit11", {280, 512, 57, 27});
    label("Label21", QStringLiteral("度"), {344, 516, 19, 19});
    label("Label3", CaptionOf("Edit2"), {12, 548, 230, 19});
    Edit2 = edit("Edit2", {280, 544, 57, 27}, &clBlack);
    label("Label2", "pixels", {344, 548, 45, 19});
    label("Label1", CaptionOf("Edit1"), {12, 576, 245, 19});
    Edit1 = edit("Edit1", {280, 572, 57, 27}, &clBlue);
    label("Label4", "pixels", {344, 576, 45, 19});
    label("Label12", CaptionOf("Edit7"), {12, 608, 244, 19});
    Edit7 = edit("Edit7", {280, 604, 57, 27});
    label("Label13", "pixels", {344, 608, 45, 19});
    label("Label8", CaptionOf("Edit5"), {12, 640, 260, 19});
    Edit5 = edit("Edit5", {280, 636, 57, 27});
    label("Label10", gray, {344, 640, 117, 19});
    label("Label9", CaptionOf("Edit6"), {12, 668, 260, 19});
    Edit6 = edit("Edit6", {280, 664, 57, 27});
    label("Label11", gray, {344, 668, 117, 19});
    label("Label22", CaptionOf("Edit12"), {0, 444, 169, 19});
    Edit12 = edit("Edit12", {4, 468, 57, 27});
    label("Label23", "pixels", {64, 472, 45, 19});

    label("Label6", CaptionOf("SpinEdit2"), {484, 428, 167, 19});
    SpinEdit2 = spin("SpinEdit2", {656, 420, 73, 29}, clBlack);
    label("Label24", "pixels", {736, 428, 45, 19});
    label("Label5", CaptionOf("SpinEdit1"), {484, 464, 167, 19});
    SpinEdit1 = spin("SpinEdit1", {656, 460, 73, 29}, clRed);
    label("Label25", "pixels", {736, 464, 45, 19});

    label("Label28", QStringLiteral("保存先とファイル名"), {680, 628, 154, 19});
    // Created without the edit helper, as the save path is no drawing parameter and has no entry
    // in the table for ParameterOf to find.
    Edit3 = new QLineEdit(DefaultSavePath(), this);
    Edit3->setObjectName("Edit3");
    Edit3->setGeometry(680, 648, 193, 27);

    Button1 = button("Button1", QStringLiteral("図形描画"), {488, 512, 117, 45});
    SetTextColour(Button1, clBlack);
    RadioGroup1 = new QGroupBox(QStringLiteral("テスト図形の種類"), this);
    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(464, 572, 157, 125);
    m_kinds = new QButtonGroup(RadioGroup1);
    const QString captions[] = {QStringLiteral("内向図形のみ"), QStringLiteral("外向図形のみ"),
                                QStringLiteral("2つ上下に"), QStringLiteral("ブレンターノ型")};
    for (int index = 0; index < 4; ++index) {
        auto* item = new QRadioButton(captions[index], RadioGroup1);
        item->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(index));
        // The items share the frame's inner height evenly, in one column.
        item->setGeometry(8, 22 + index * 25, 141, 25);
        item->installEventFilter(this);
        // The id given here is what itemIndex returns and the drawing receives as the figure kind,
        // so the order of the captions must agree with mlstim::FigureKind.
        m_kinds->addButton(item, index);
    }
    // The group is exclusive by default: once an item is checked one always is, and itemIndex
    // never gets the -1 that checkedId returns for no choice.
    m_kinds->button(mlstim::FigureKind::InwardOnly)->setChecked(true);
    Button3 = button("Button3", QStringLiteral("テスト刺激を保存"), {680, 600, 157, 25});
    BitBtn1 = button("BitBtn1", QStringLiteral("閉じる(&C)"), {896, 620, 109, 53});
    BitBtn1->setIcon(CloseGlyph());
    Button2 = button("Button2", QStringLiteral("比較刺激図形描画"), {624, 340, 173, 41});
    // Hidden, yet still connected and in the tab order, where Qt skips hidden widgets.
    // Button2Click is reached through the two spin fields meanwhile.
    Button2->setVisible(false);

    label("Label7", QStringLiteral("比較刺激の長さを基準として、テスト刺激の"), {628, 500, 345, 19}, &clRed);
    label("Label29", QStringLiteral("長さを「大いに長い」「長い」「わずかに長い」"), {628, 524, 349, 19}, &clRed);
    label("Label30", QStringLiteral("「同じ長さである」「わずかに短い」「短い」"), {628, 548, 327, 19}, &clRed);
    label("Label31", QStringLiteral("「大いに短い」のどれかに評定する。"), {628, 572, 288, 19}, &clRed);
    label("Label32", QStringLiteral("データの保存機能はありません"), {680, 676, 251, 19}, &clTeal);

    // Within the figure kinds only the selected item takes the focus.
    QWidget* tabOrder[] = {BitBtn1, Button1, Edit1, Edit2, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11,
                           m_kinds->button(0), m_kinds->button(1), m_kinds->button(2), m_kinds->button(3),
                           Edit12, Button2, SpinEdit1, SpinEdit2, Button3, Edit3};
    // Each pass links one pair of neighbours, so the loop stops one short of the last entry.
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
}

// Among the plain edit fields only Edit6 redraws at each change; texts typed into the others wait
// for the next drawing. The spin fields redraw the comparison canvas alone. Closing bypasses
// dispatch, as it draws nothing.
void TForm1::connectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, [this] { dispatch(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { dispatch(&TForm1::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { dispatch(&TForm1::Button3Click); });
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(Edit6, &QLineEdit::textChanged, this, [this] { dispatch(&TForm1::Button1Click); });
    connect(SpinEdit1, &SpinEdit::textChanged, this, [this] { dispatch(&TForm1::SpinEdit1Change); });
    connect(SpinEdit2, &SpinEdit::textChanged, this, [this] { dispatch(&TForm1::SpinEdit2Change); });
    // Moving the choice toggles two items, the old one off and the new one on. Acting only on the
    // checked one gives a single redraw, at which checkedId already names the new item.
    connect(m_kinds, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            dispatch(&TForm1::RadioGroup1Click);
    });
}

// The message is only stored in the catch blocks and shown after them. An exception that is
// neither an mlstim::Error nor a std::exception passes through, without repainting.
void TForm1::dispatch(void (TForm1::*handler)())
{
    QString error;
    try {
        (this->*handler)();
    } catch (const mlstim::Error& exception) {
        error = Utf8(exception.message()); // whole, even past a NUL
    } catch (const std::exception& exception) {
        error = QString::fromUtf8(exception.what());
    }
    // Requested before the box opens, since its event loop then repaints the views behind it. They
    // also show what a handler drew before it failed.
    Image1->update();
    Image2->update();
    // Null means that nothing was caught. A message of length zero converted from a valid pointer
    // is empty but not null, so it still opens the box.
    if (error.isNull())
        return;
    ShowErrorBox(this, error);
}

mlstim::FieldTexts TForm1::fieldTexts() const
{
    mlstim::FieldTexts fields;
    // Each table entry holds a pointer to a member of FieldTexts, which says where the text of
    // slot i belongs. The texts go over as UTF-8, unconverted; reading them as numbers is left to
    // the drawing functions.
    for (std::size_t i = 0; i < mlstim::Parameters.size(); ++i)
        fields.*mlstim::Parameters[i].text = m_fields[i]->text().toStdString();
    return fields;
}

std::int32_t TForm1::itemIndex() const
{
    return m_kinds->checkedId();
}

void TForm1::FormCreate()
{
    Button1Click();
}

// Passes both canvases, so it serves for the first drawing, for Edit6 and for a change of figure
// kind as well as for the button.
void TForm1::Button1Click()
{
    mlstim::DrawTestStimulus(*m_image1, *m_image2, fieldTexts(), itemIndex());
}

void TForm1::Button2Click()
{
    mlstim::DrawComparison(*m_image2, fieldTexts());
}

// Saves the canvas as last drawn, not the fields as they now stand: a length typed but not yet
// drawn is missing from the file. If writing throws, the line that moves the focus to Button1 is
// skipped.
void TForm1::Button3Click()
{
    const std::string path = Edit3->text().toStdString();
    mlstim::WriteUserFileSafely(path, mlstim::EncodeBmp(m_image1->surface()));
    Button1->setFocus(Qt::OtherFocusReason);
}

void TForm1::RadioGroup1Click()
{
    Button1Click();
}

void TForm1::SpinEdit1Change()
{
    Button2Click();
}

void TForm1::SpinEdit2Change()
{
    Button2Click();
}

// C alone presses the close button while a button or a figure-kind item has
// the focus, as those take no typed characters. An accelerator letter matches
// in either case: Shift+C and C with Caps Lock on close as well.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers ignored = Qt::KeypadModifier | Qt::ShiftModifier;
        // Shift+C leaves no modifier after the mask and closes the window; Ctrl+C and Alt+C keep
        // theirs and go on to the default handling.
        if (key->key() == Qt::Key_C && (key->modifiers() & ~ignored) == Qt::NoModifier) {
            BitBtn1->click();
            // The key is consumed, so the focused button does not handle it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
