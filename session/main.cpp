// mlstim-session: runs a rating session of the Mueller-Lyer illusion from a
// plan file and records every rating as it is given.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "session/key_feeder.h"
#include "session/session_options.h"
#include "session/session_window.h"
#include "session/start_dialog.h"

using namespace mlstim;
using namespace mlstim::session;

int main(int argc, char** argv)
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
        try {
            started = OpenSessionFor(std::move(*plan), options, *QGuiApplication::primaryScreen());
        } catch (const std::exception& error) {
            std::cerr << "mlstim-session: " << error.what() << '\n';
            return 1;
        }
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
    return application.exec();
}
