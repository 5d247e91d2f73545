// The window's responsiveness on Qt's offscreen platform: the time from a
// change of the fill-gray field to both surfaces repainted, against one
// display frame; and the time to the first shown window, against a bare Qt
// window with the same widgets, measured in the same run.

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <vector>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "app/form1.h"

namespace {

using Clock = std::chrono::steady_clock;

double MedianMilliseconds(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What a bare window needs to hold the same widgets as the form: each
// widget's kind, text and place.
struct WidgetCopy {
    QString kind;
    QString text;
    QRect geometry;
};

std::vector<WidgetCopy> DescribeForm()
{
    std::vector<WidgetCopy> copies;
    TForm1 form;
    for (QWidget* child : form.findChildren<QWidget*>()) {
        WidgetCopy copy{"QWidget", {}, child->geometry()};
        if (auto* label = qobject_cast<QLabel*>(child))
            copy = {"QLabel", label->text(), copy.geometry};
        else if (auto* edit = qobject_cast<QLineEdit*>(child))
            copy = {"QLineEdit", edit->text(), copy.geometry};
        else if (auto* button = qobject_cast<QAbstractButton*>(child))
            copy = {button->metaObject()->className(), button->text(), copy.geometry};
        else if (auto* group = qobject_cast<QGroupBox*>(child))
            copy = {"QGroupBox", group->title(), copy.geometry};
        copies.push_back(copy);
    }
    return copies;
}

// A plain window with the same widgets, texts and font, and none of the
// program's own behaviour or drawing.
void ShowBareWindow(const std::vector<WidgetCopy>& copies, const QFont& font)
{
    QWidget window;
    window.setFont(font);
    window.setGeometry(4, 13, 1008, 698);
    for (const WidgetCopy& copy : copies) {
        QWidget* widget = nullptr;
        if (copy.kind == "QLabel")
            widget = new QLabel(copy.text, &window);
        else if (copy.kind == "QLineEdit")
            widget = new QLineEdit(copy.text, &window);
        else if (copy.kind == "QPushButton")
            widget = new QPushButton(copy.text, &window);
        else if (copy.kind == "QRadioButton")
            widget = new QRadioButton(copy.text, &window);
        else if (copy.kind == "QToolButton")
            widget = new QToolButton(&window);
        else if (copy.kind == "QGroupBox")
            widget = new QGroupBox(copy.text, &window);
        else
            widget = new QWidget(&window);
        widget->setGeometry(copy.geometry);
    }
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QApplication::processEvents();
}

void ShowForm()
{
    TForm1 form;
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const std::vector<WidgetCopy> copies = DescribeForm();
    const QFont font = TForm1().font();

    // Warm both paths once, so neither pays for loading fonts and plugins.
    ShowBareWindow(copies, font);
    ShowForm();
    // Alternate the two, so that a change in the machine's load falls on both.
    std::vector<double> bareTimes;
    std::vector<double> formTimes;
    for (int run = 0; run < 41; ++run) {
        bareTimes.push_back(MedianMilliseconds(1, [&] { ShowBareWindow(copies, font); }));
        formTimes.push_back(MedianMilliseconds(1, ShowForm));
    }
    std::sort(bareTimes.begin(), bareTimes.end());
    std::sort(formTimes.begin(), formTimes.end());
    const double bare = bareTimes[bareTimes.size() / 2];
    const double form = formTimes[formTimes.size() / 2];

    TForm1 window;
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    auto* edit6 = window.findChild<QLineEdit*>("Edit6");
    int level = 0;
    const double redraw = MedianMilliseconds(201, [&] {
        edit6->setText(QString::number(level++ % 256));
        window.findChild<QWidget*>("Image1")->repaint();
        window.findChild<QWidget*>("Image2")->repaint();
    });

    std::cout << "start-up to the first shown window: " << form << " ms; bare window with the same "
              << window.findChildren<QWidget*>().size() << " widgets: " << bare << " ms; ratio " << form / bare
              << " (target 1.5)\n"
              << "Edit6 change to both surfaces repainted: " << redraw << " ms; ratio to one 16 ms frame "
              << redraw / 16.0 << "\n";
    return 0;
}
