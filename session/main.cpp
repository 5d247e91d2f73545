// mlstim-session: runs a rating session of the Mueller-Lyer illusion from a
// plan file and records every rating as it is given.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "language/language.h"
#include "session/key_feeder.h"
#include "session/session_options.h"
#include "session/session_window.h"
#include "session/start_dialog.h"

using namespace mlstim;
using namespace mlstim::session;

namespace {

// Qt ends the process with abort() on a fatal error, above all when no
// display can be opened; the session instead says why and exits with 1, as
// for any other session that cannot start.
void ExitOnFatalMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", text.constData());
        return;
    }
    std::fprintf(stderr, "mlstim-session: %s%s\n",
                 Say("画面を開けないので、セッションを始められません: ",
                     "the session cannot start, as no display could be opened: ")
                     .c_str(),
                 text.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

int Run(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    SessionOptions options;
    try {
        options = ParseSessionArguments(arguments);
    } catch (const UsageError& error) {
        std::cerr << "mlstim-session: " << error.what() << '\n' << SessionUsage() << '\n';
        return 2;
    }
    if (options.version) {
        std::cout << VersionText("mlstim-session");
        return 0;
    }
    if (options.help) {
        std::cout << SessionUsage() << "\n\n" << SessionHelp();
        return 0;
    }

    // The plan is checked before anything else, so that a faulty one is
    // reported even where no display could be opened.
    std::optional<Plan> plan;
    if (!options.startDialog) {
        try {
            plan = ReadPlan(options.planPath);
        } catch (const Error& error) {
            std::cerr << "mlstim-session: " << error.what() << '\n';
            return 1;
        }
    }

    qInstallMessageHandler(ExitOnFatalMessage);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    std::optional<StartedSession> started;
    if (options.startDialog) {
        StartDialog dialog;
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        started = std::move(dialog.started());
        options.intervalMs = dialog.intervalMs();
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            throw Error(Say("画面がありません。", "there is no screen to show the session on."));
        started = OpenSessionFor(std::move(*plan), options, *screen);
    }
    if (!started->session.message.empty())
        std::cerr << "mlstim-session: " << started->session.message << '\n';

    SessionWindow window(std::move(started->plan), std::move(started->session), options.intervalMs);
    if (options.windowed) {
        window.resize(1040, 820);
        window.show();
    } else {
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        window.showFullScreen();
    }
    KeyFeeder::FromEnvironment(window);
    const int status = application.exec();
    // A file that could not be written at the end is said once more as the
    // program ends, with the file that holds every rating.
    const SessionRun& run = window.run();
    if (status != 0 || run.stage() != SessionRun::Stage::Closed || (!run.tableBehind() && !run.finishFailure()))
        return status;
    std::cerr << "mlstim-session: "
              << Say("記録の一部を書けませんでした。評定はすべてジャーナル " + window.session().journalPath + " にあります。",
                     "not every file could be written; every rating is in the journal " + window.session().journalPath
                         + ".")
              << (run.tableBehind()
                      ? Say("評定表 " + window.session().tablePath + " は不完全です。",
                            " The ratings table " + window.session().tablePath + " is incomplete.")
                      : std::string())
              << '\n';
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    // No error leaves the program unexplained: each is said on standard
    // error and ends it with status 1, whatever raised it.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "mlstim-session: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "mlstim-session: " << Say("不明なエラー", "an unknown error") << '\n';
    }
    return 1;
}
