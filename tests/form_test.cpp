// The window on Qt's offscreen platform: start-up, the wiring of events to
// drawings, the spin fields, the keyboard and the error box.

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "app/error_box.h"
#include "error_box_closer.h"
#include "app/form1.h"
#include "app/spin_edit.h"
#include "app/stimulus_view.h"
#include "stimulus/comparison.h"
#include "stimulus/parameters.h"
#include "stimulus/draw_stimuli.h"

namespace {

// The expected Image1 picture, drawn without a window by the same routine for the given texts and
// figure kind. That routine takes both canvases, so a second one is passed and its picture
// dropped.
mlstim::Surface TestSurface(const mlstim::FieldTexts& fields, int kind)
{
    mlstim::Canvas image1;
    mlstim::Canvas image2;
    mlstim::DrawTestStimulus(image1, image2, fields, kind);
    return image1.surface();
}

// The expected Image2 picture. It takes no figure kind, since the comparison is drawn from the
// field texts alone.
mlstim::Surface ComparisonSurface(const mlstim::FieldTexts& fields)
{
    mlstim::Canvas image2;
    mlstim::DrawComparison(image2, fields);
    return image2.surface();
}

// True when no pixel differs from White. The tests use it to see that a failed drawing left the
// canvas blank rather than with its earlier picture. A surface without pixels also counts as
// white.
bool IsWhite(const mlstim::Surface& surface)
{
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            if (surface.pixel(x, y) != mlstim::White)
                return false;
    return true;
}

} // namespace

// Drives a real TForm1 with simulated keys and clicks and compares its canvases with pictures
// drawn apart from it. A default FieldTexts stands for the untouched window, so a test changes in
// its own FieldTexts just what it changed in the window. Qt Test calls init() and cleanup() around
// each test and each data row, so no field text or focus carries over.
class FormTest : public QObject {
    Q_OBJECT

private:
    // Owned here and built anew for each test. A test may reset it early, as
    // viewOutlivesTheWindow() does; the reset in cleanup() then finds null and does nothing.
    std::unique_ptr<TForm1> form;

    // Finds a control by type and object name. A miss ends the whole run through qFatal, so
    // callers use the result without a null check. The control still belongs to the form and dies
    // with it.
    template <typename T>
    T* control(const char* name)
    {
        T* found = form->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Null when no widget of the application has the focus, which is why init() waits for the
    // window to become active.
    QWidget* focused() { return QApplication::focusWidget(); }

private slots:
    void init()
    {
        form = std::make_unique<TForm1>();
        form->show();
        // The focus widget is that of the active window. Without this and the wait below, the
        // focus checks could run before any control has the focus.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void cleanup() { form.reset(); }

    void startsWithBothStimuliDrawnAndFocusOnClose()
    {
        // Kind 0 goes with RadioGroup1Item0, which is checked two lines further on; the empty
        // braces mean the initial field texts.
        QCOMPARE(form->image1Canvas().surface(), TestSurface({}, 0));
        QCOMPARE(form->image2Canvas().surface(), ComparisonSurface({}));
        QVERIFY(control<QRadioButton>("RadioGroup1Item0")->isChecked());
        QCOMPARE(focused(), control<QPushButton>("BitBtn1"));
        QCOMPARE(form->windowTitle(), QStringLiteral("基礎実験・ミュラー・リヤー錯視の測定（SD法（カテゴリー判断））"));
        QCOMPARE(form->geometry(), QRect(4, 13, 1008, 698));
        QVERIFY(!control<QPushButton>("Button2")->isVisible());
        QCOMPARE(control<QLineEdit>("Edit3")->text(), QStringLiteral("stimulus.bmp"));
    }

    // The window's font stands in for the designed Japanese Gothic and holds
    // every character of every caption.
    void japaneseCaptionsHaveTheirGlyphs()
    {
        // QFontInfo describes the font really chosen after matching, not the one asked for, so
        // size and family are those the glyph check below runs against.
        const QFontInfo info(form->font());
        QCOMPARE(info.pixelSize(), 19);
        const QFontMetrics metrics(form->font());
        QStringList texts{form->windowTitle(), control<QGroupBox>("RadioGroup1")->title()};
        for (auto* label : form->findChildren<QLabel*>())
            texts << label->text();
        for (auto* button : form->findChildren<QAbstractButton*>())
            texts << button->text();
        // Guards the loop below: if the searches found few or no captions, it would pass without
        // having checked much. The ampersand is let through there because it marks a mnemonic and
        // is not itself drawn.
        QVERIFY(texts.size() > 40);
        for (const QString& text : texts)
            for (const QChar c : text)
                QVERIFY2(c == QLatin1Char('&') || metrics.inFont(c), qPrintable(info.family() + " lacks " + QString(c) + " of " + text));
    }

    // Deleting 255 one character at a time: 25 and 2 redraw, the empty text
    // shows the box and leaves Image1 white, 1 draws again.
    void fillGrayEditsRedrawAndEmptyShowsTheBox()
    {
        auto* edit6 = control<QLineEdit>("Edit6");
        edit6->setFocus();
        // Puts the cursor behind the last digit, so that each Backspace takes one digit off the
        // end.
        QTest::keyClick(edit6, Qt::Key_End);
        // Has to exist before the keystroke that brings up the box, because it records the box's
        // count, text, icon, buttons and title for the checks that follow.
        ErrorBoxCloser closer;
        mlstim::FieldTexts fields;
        for (const char* text : {"25", "2"}) {
            QTest::keyClick(edit6, Qt::Key_Backspace);
            fields.fillGray = text;
            QCOMPARE(form->image1Canvas().surface(), TestSurface(fields, 0));
            QCOMPARE(form->image2Canvas().surface(), ComparisonSurface(fields));
        }
        QTest::keyClick(edit6, Qt::Key_Backspace);
        QCOMPARE(closer.count, 1);
        QCOMPARE(closer.text, QStringLiteral("'' は整数ではありません."));
        QCOMPARE(closer.icon, QMessageBox::Critical);
        QCOMPARE(closer.buttons, 1);
        QCOMPARE(closer.title, ApplicationTitle(QCoreApplication::applicationFilePath()));
        QVERIFY(IsWhite(form->image1Canvas().surface()));
        // The fields variable was last set to "2" in the loop and is deliberately not changed for
        // the empty text, so this compares with the picture before the error.
        QCOMPARE(form->image2Canvas().surface(), ComparisonSurface(fields)); // still as drawn with 2
        QCOMPARE(focused(), edit6);

        QTest::keyClicks(edit6, "1");
        fields.fillGray = "1";
        QCOMPARE(form->image1Canvas().surface(), TestSurface(fields, 0));
        QCOMPARE(form->image2Canvas().surface(), ComparisonSurface(fields));
    }

    void otherFieldsRedrawNothingUntilTheNextDrawing()
    {
        // Every plain field but the fill gray, which redraws as it changes.
        const mlstim::Surface before = form->image1Canvas().surface();
        mlstim::FieldTexts fields;
        for (const mlstim::Parameter& parameter : mlstim::Parameters) {
            // The spin fields are left out too, as a change there redraws the comparison.
            if (parameter.field.starts_with("SpinEdit") || parameter.field == "Edit6")
                continue;
            control<QLineEdit>(std::string(parameter.field).c_str())->setText("7");
            // The member pointer in the parameter picks the matching text in FieldTexts, so window
            // and expectation change together for each field in the table.
            fields.*parameter.text = "7";
        }
        // Edit3 holds the file name and no drawing parameter, so the expectation gets no matching
        // change.
        control<QLineEdit>("Edit3")->setText("7");
        QCOMPARE(form->image1Canvas().surface(), before);
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(form->image1Canvas().surface(), TestSurface(fields, 0));
    }

    // Each parameter's field starts with its initial text under its caption,
    // and the drawing reads that field as that parameter and no other.
    void everyFieldIsItsParameter()
    {
        QStringList labels;
        for (auto* label : form->findChildren<QLabel*>())
            labels << label->text();
        for (const mlstim::Parameter& parameter : mlstim::Parameters) {
            const QString field = QString::fromUtf8(parameter.field.data(), parameter.field.size());
            // A null result is normal here: a spin field's name belongs to the SpinEdit and not to
            // a line edit, so the next step takes the line edit inside it. control() would end the
            // run instead.
            auto* edit = form->findChild<QLineEdit*>(field);
            if (!edit)
                edit = control<SpinEdit>(qPrintable(field))->lineEdit();
            QCOMPARE(edit->text(), QString::fromUtf8(parameter.initialText.data(), parameter.initialText.size()));
            QVERIFY(labels.contains(QString::fromUtf8(parameter.caption.data(), parameter.caption.size())));

            edit->setText("7");
            QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
            mlstim::FieldTexts fields;
            fields.*parameter.text = "7";
            QVERIFY2(form->image1Canvas().surface() == TestSurface(fields, 0), qPrintable(field));
            QVERIFY2(form->image2Canvas().surface() == ComparisonSurface(fields), qPrintable(field));
            // Puts the initial text back so that the next round differs from the default in one
            // field only; otherwise the 7s would pile up and no longer match.
            edit->setText(QString::fromUtf8(parameter.initialText.data(), parameter.initialText.size()));
        }
    }

    // The message quotes the text as typed, a NUL character and all.
    void textWithANulIsQuotedWhole()
    {
        ErrorBoxCloser closer;
        // Four characters: 1, 2, NUL, 3. They are joined from pieces because in a single literal
        // the 3 would be read as part of the octal escape.
        const QString text = QStringLiteral("12") + QChar(u'\0') + QStringLiteral("3");
        control<QLineEdit>("Edit1")->setText(text);
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(closer.count, 1);
        QCOMPARE(closer.text, QStringLiteral("'%1' は整数ではありません.").arg(text));
    }

    // A view shares its surface: taken out of the window, it still shows the
    // last picture after the window is gone.
    void viewOutlivesTheWindow()
    {
        const mlstim::Surface shown = form->image1Canvas().surface();
        // The unique_ptr and the form both own the view until setParent(nullptr) takes it out of
        // the form. That has to come before form.reset(), or the view would be deleted twice.
        std::unique_ptr<StimulusView> view(control<StimulusView>("Image1"));
        view->setParent(nullptr);
        form.reset();
        const QImage image = view->image();
        QCOMPARE(image.size(), QSize(shown.width(), shown.height()));
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                QCOMPARE(image.pixelColor(x, y), QColor(shown.pixel(x, y).r, shown.pixel(x, y).g, shown.pixel(x, y).b));
    }

    void choosingAnotherKindRedrawsOnce()
    {
        control<QLineEdit>("Edit1")->setText("100"); // read only by the next drawing
        const mlstim::Surface before = form->image1Canvas().surface();
        // Item 0 is already checked, so this click changes nothing. The 100 typed above would show
        // in Image1 if it redrew all the same.
        QTest::mouseClick(control<QRadioButton>("RadioGroup1Item0"), Qt::LeftButton);
        QCOMPARE(form->image1Canvas().surface(), before);

        mlstim::FieldTexts fields;
        fields.mainLength = "100";
        // Starting from 0, each kind in this order differs from the one before, so every click is
        // a real change.
        for (int kind : {2, 3, 1}) {
            QTest::mouseClick(control<QRadioButton>(qPrintable(QStringLiteral("RadioGroup1Item%1").arg(kind))), Qt::LeftButton);
            QCOMPARE(form->image1Canvas().surface(), TestSurface(fields, kind));
        }
    }

    void spinFieldsStepAndRedrawTheComparisonOnly()
    {
        auto* spin1 = control<SpinEdit>("SpinEdit1");
        auto* spin2 = control<SpinEdit>("SpinEdit2");
        // Left undrawn on purpose: if a spin step also redrew Image1, the new length would show
        // and the comparison with the saved surface would fail.
        control<QLineEdit>("Edit1")->setText("90");
        const mlstim::Surface test = form->image1Canvas().surface();
        QSignalSpy changes(spin1, &SpinEdit::textChanged);

        spin1->setFocus();
        // One step takes the initial 150 to 151 and must send textChanged once.
        QTest::keyClick(spin1->lineEdit(), Qt::Key_Up);
        QCOMPARE(spin1->text(), QStringLiteral("151"));
        QCOMPARE(changes.size(), 1);
        mlstim::FieldTexts fields;
        fields.compLength = "151";
        QCOMPARE(form->image2Canvas().surface(), ComparisonSurface(fields));
        QCOMPARE(form->image1Canvas().surface(), test);

        spin2->setFocus();
        // SpinEdit2 starts at 1, so two steps down pass through 0 to -1; there is no stop at zero.
        QTest::keyClick(spin2->lineEdit(), Qt::Key_Down);
        QCOMPARE(spin2->text(), QStringLiteral("0"));
        QTest::keyClick(spin2->lineEdit(), Qt::Key_Down);
        QCOMPARE(spin2->text(), QStringLiteral("-1"));

        // Any text can stand in the field; a step starts from 0.
        spin1->setText("abc");
        QTest::mouseClick(spin1->upButton(), Qt::LeftButton);
        QCOMPARE(spin1->text(), QStringLiteral("1"));
        QCOMPARE(focused(), spin1->lineEdit());
        // The ends of the 32-bit range wrap round: one up from 2147483647 gives -2147483648, and
        // one down from there leads back.
        spin1->setText("2147483647");
        QTest::keyClick(spin1->lineEdit(), Qt::Key_Up);
        QCOMPARE(spin1->text(), QStringLiteral("-2147483648"));
        QTest::mouseClick(spin1->downButton(), Qt::LeftButton);
        QCOMPARE(spin1->text(), QStringLiteral("2147483647"));
    }

    void spinFieldsRefuseOtherCharacters()
    {
        auto* spin = control<SpinEdit>("SpinEdit2");
        spin->setFocus();
        // With the old text selected, the first accepted character replaces it, so the result
        // holds typed characters only.
        spin->lineEdit()->selectAll();
        QTest::keyClicks(spin->lineEdit(), "-1a2 b+3");
        QTest::keyClick(spin->lineEdit(), Qt::Key_Return);
        // The letters, the space and Return are dropped, while digits and signs stay wherever they
        // stand. The filter looks at single characters, not at whether the text is a number.
        QCOMPARE(spin->text(), QStringLiteral("-12+3"));
        QTest::keyClick(spin->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(spin->text(), QStringLiteral("-12+"));
    }

    void spinChangeWithABadSharedFieldLeavesImage2White()
    {
        control<QLineEdit>("Edit7")->setText("x");
        // Taken after Edit7 was changed, which by itself draws nothing; the step below reads the
        // bad text for the comparison only.
        const mlstim::Surface test = form->image1Canvas().surface();
        ErrorBoxCloser closer;
        QTest::keyClick(control<SpinEdit>("SpinEdit1")->lineEdit(), Qt::Key_Up);
        QCOMPARE(closer.count, 1);
        QCOMPARE(closer.text, QStringLiteral("'x' は整数ではありません."));
        QVERIFY(IsWhite(form->image2Canvas().surface()));
        QCOMPARE(form->image1Canvas().surface(), test);
    }

    // A held arrow repeats after 400 ms; the first step that fails shows the
    // box once and ends the repeating.
    void heldArrowStopsRepeatingAtTheFirstError()
    {
        auto* spin = control<SpinEdit>("SpinEdit1");
        ErrorBoxCloser closer;
        control<QLineEdit>("Edit5")->setText("?");
        // The press itself makes the first step, 150 to 151, and the redraw then fails on the "?"
        // in Edit5.
        QTest::mousePress(spin->upButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(closer.count, 1, 2000);
        // Longer than the 400 ms before the first repeat, so a repeat still running would show up
        // as a second box or as 152.
        QTest::qWait(450);
        QCOMPARE(closer.count, 1);
        QCOMPARE(spin->text(), QStringLiteral("151"));
        QVERIFY(!spin->upButton()->isDown());
        QTest::mouseRelease(spin->upButton(), Qt::LeftButton);
    }

    void tabFollowsTheTabOrderSkippingTheHiddenButton()
    {
        // The list starts and ends with BitBtn1, so 17 Tabs go once round the window and check the
        // wrap as well. Button2, the hidden one, is absent.
        const char* order[] = {"BitBtn1", "Button1", "Edit1", "Edit2", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9",
                               "Edit10", "Edit11", "RadioGroup1Item0", "Edit12", "SpinEdit1", "SpinEdit2",
                               "Button3", "Edit3", "BitBtn1"};
        // The focus may be on an unnamed inner widget or on the line edit inside a spin field.
        // This climbs to the nearest named widget and, if that sits directly in a SpinEdit, gives
        // the SpinEdit's name.
        auto nameOf = [](QWidget* widget) {
            while (widget && widget->objectName().isEmpty())
                widget = widget->parentWidget();
            if (widget && qobject_cast<SpinEdit*>(widget->parentWidget()))
                widget = widget->parentWidget();
            return widget ? widget->objectName() : QString();
        };
        QCOMPARE(nameOf(focused()), QStringLiteral("BitBtn1"));
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            QCOMPARE(nameOf(focused()), QString::fromLatin1(order[i]));
        }
        // Goes back from the closing BitBtn1, each time expecting the entry before the current
        // one, down to the first.
        for (std::size_t i = std::size(order) - 1; i > 0; --i) {
            QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(nameOf(focused()), QString::fromLatin1(order[i - 1]));
        }
        // Within the figure kinds only the selected item takes the focus.
        QTest::mouseClick(control<QRadioButton>("RadioGroup1Item2"), Qt::LeftButton);
        control<QLineEdit>("Edit11")->setFocus();
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(nameOf(focused()), QStringLiteral("RadioGroup1Item2"));
    }

    void tabIntoAFieldSelectsItsText()
    {
        control<QLineEdit>("Edit5")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused(), Qt::Key_Tab);
        auto* edit6 = control<QLineEdit>("Edit6");
        QCOMPARE(focused(), edit6);
        QCOMPARE(edit6->selectedText(), QStringLiteral("255"));
        // The selected 255 is replaced, so the gray is 7; had the text not been selected, the 7
        // would have been added to it.
        QTest::keyClicks(edit6, "7");
        mlstim::FieldTexts fields;
        fields.fillGray = "7";
        QCOMPARE(form->image1Canvas().surface(), TestSurface(fields, 0));

        auto* edit1 = control<QLineEdit>("Edit1");
        QTest::mouseClick(edit1, Qt::LeftButton);
        QCOMPARE(focused(), edit1);
        QVERIFY(edit1->selectedText().isEmpty());
    }

    void enterAndSpacePressAFocusedButton()
    {
        auto* button1 = control<QPushButton>("Button1");
        QSignalSpy clicks(button1, &QPushButton::clicked);
        button1->setFocus();
        QTest::keyClick(button1, Qt::Key_Return);
        QTest::keyClick(button1, Qt::Key_Space);
        QCOMPARE(clicks.size(), 2);
        // Escape closes a plain Qt dialog; this window has to stay open.
        QTest::keyClick(button1, Qt::Key_Escape);
        QVERIFY(form->isVisible());
    }

    void closeKeys_data()
    {
        QTest::addColumn<QString>("focus");
        // Holds Qt keyboard modifier flags, except that -1 marks the row that presses Enter
        // instead of C.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Alt+C in a field") << "Edit1" << int(Qt::AltModifier) << true;
        QTest::newRow("Alt+C on a button") << "Button1" << int(Qt::AltModifier) << true;
        QTest::newRow("C on a button") << "Button1" << int(Qt::NoModifier) << true;
        QTest::newRow("C on a figure kind") << "RadioGroup1Item0" << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+C on a button") << "Button1" << int(Qt::ShiftModifier) << true;
        QTest::newRow("Shift+C on a figure kind") << "RadioGroup1Item0" << int(Qt::ShiftModifier) << true;
        QTest::newRow("C in a field is typed") << "Edit1" << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+C in a field is typed") << "Edit1" << int(Qt::ShiftModifier) << false;
        QTest::newRow("Enter on the close button") << "BitBtn1" << -1 << true;
    }

    void closeKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        // Looked up as a plain QWidget because the rows name line edits, push buttons and a radio
        // button.
        QWidget* target = form->findChild<QWidget*>(focus);
        target->setFocus();
        // Must come before the flag test: -1 has all bits set and would otherwise pass for Shift
        // and every other modifier.
        if (modifiers < 0)
            QTest::keyClick(target, Qt::Key_Return);
        else
            QTest::keyClick(target, modifiers & Qt::ShiftModifier ? 'C' : 'c', Qt::KeyboardModifiers(modifiers));
        if (closes)
            QTRY_VERIFY(!form->isVisible()); // a mnemonic press is animated briefly
        else
            QVERIFY(form->isVisible());
        if (!closes) {
            const bool shifted = modifiers & Qt::ShiftModifier;
            // The letter is added behind the initial 150, which shows that the key reached the
            // field as text.
            QCOMPARE(control<QLineEdit>("Edit1")->text(), shifted ? QStringLiteral("150C") : QStringLiteral("150c"));
        }
    }

    void errorBoxTextAndTitleRules()
    {
        const struct {
            const char* message;
            // The expected texts gain a full stop unless the message is empty or ends in a full
            // stop, exclamation mark, hyphen or space. A question mark or a Japanese full stop
            // does not count as an ending, so one is added after it.
            const char* shown;
        } texts[] = {{"", ""}, {"abc", "abc."}, {"done.", "done."}, {"why?", "why?."}, {"oops!", "oops!"},
                     {"dash-", "dash-"}, {"space ", "space "},
                     {"'12o' は整数ではありません", "'12o' は整数ではありません."}, {"終わり。", "終わり。."}};
        for (const auto& t : texts)
            QCOMPARE(ErrorBoxText(QString::fromUtf8(t.message)), QString::fromUtf8(t.shown));
        QCOMPARE(ApplicationTitle("/usr/bin/mlstim"), QStringLiteral("mlstim"));
        // The title is the file name up to its first dot, without folders. An all-capitals name
        // keeps only its first capital, PROJECT1 becoming Project1, while other names keep their
        // case.
        QCOMPARE(ApplicationTitle("C:/Tools/PROJECT1.EXE"), QStringLiteral("Project1"));
        QCOMPARE(ApplicationTitle("/opt/My.Stimuli.app"), QStringLiteral("My"));
    }
};

// Supplies main(), which creates the QApplication the widgets need and runs the test slots. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(FormTest)
#include "form_test.moc"
