// mlstim-session-screenshot: writes a PNG picture of mlstim-session showing
// the first trial of a plan, for the README. Runs without a display on Qt's
// offscreen platform; the session's files go to a temporary folder.

#include <iostream>

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "files/file_write.h"
#include "session/session_start.h"
#include "session/session_window.h"

// Opens a session on the given plan, presses Space to leave the instruction screen and saves what
// the window then shows. Returns 2 for a wrong argument count and 3 for a window that is not
// exposed or a standard exception.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: mlstim-session-screenshot PLAN.csv OUTPUT.png\n";
        return 2;
    }
    // Has to be set before the QApplication is made, which picks its platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name alone, so it does not read the two paths as its own options.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QTemporaryDir folder;
    try {
        mlstim::session::SessionOptions options;
        options.planPath = argv[1];
        options.participant = "P01";
        options.outputDir = folder.path().toStdString();
        options.order = mlstim::TrialOrder::Fixed;
        options.seed = 1;
        auto started = mlstim::session::OpenSessionFor(options, *QGuiApplication::primaryScreen());
        mlstim::session::SessionWindow window(std::move(started.plan), std::move(started.session), 0);
        window.resize(1100, 720);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 3;
        QTest::keyClick(&window, Qt::Key_Space);
        // Lets pending paint and timer events run before the window is grabbed.
        QApplication::processEvents();

        // The PNG is encoded in memory, so the output path is first used with all the bytes at
        // hand.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        window.grab().save(&buffer, "PNG");
        mlstim::WriteFileSafely(argv[2], std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                                   static_cast<std::size_t>(png.size())));
    } catch (const std::exception& error) {
        std::cerr << "mlstim-session-screenshot: " << error.what() << '\n';
        return 3;
    }
    return 0;
}
