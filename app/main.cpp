// mlstim: the window that draws the Mueller-Lyer test and comparison stimuli
// from the parameters typed into its fields.

#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/form1.h"
#include "language/language.h"
#include "tools/program_options.h"

namespace {

enum ExitStatus { Done = 0, Failed = 1, BadUsage = 2 };

std::string Usage()
{
    const std::string pad(mlstim::CurrentLanguage() == mlstim::Language::English ? 7 : 8, ' ');
    return mlstim::UsagePrefix() + "mlstim [--lang ja|en] ["
           + mlstim::Say("Qt のオプション (-platform NAME、-style NAME など)",
                         "Qt's options, such as -platform NAME or -style NAME")
           + "]\n" + pad + "mlstim --help | --version";
}

std::string Help()
{
    std::string help = mlstim::Say(
        "ミュラー・リヤー錯視のテスト刺激と比較刺激を、ウィンドウの欄に打ったパラメータから描きます。\n"
        "テスト刺激は 24 ビット BMP ファイルに保存できます。同じ描画をスクリプトからは mlstim-render、\n"
        "評定の実験は mlstim-session、結果の分析は mlstim-analyze で行えます。\n"
        "\n"
        "欄とオプション (mlstim-render と計画の列) の対応は mlstim-render --help にあります。\n"
        "矢羽の角度は主線の軸から測ります (90 で直交)。\n"
        "\n",
        "Draws the Mueller-Lyer test stimulus and the comparison stimulus from the\n"
        "parameters typed into the window's fields; the test stimulus can be saved as a\n"
        "24-bit BMP file. mlstim-render draws the same from scripts, mlstim-session runs\n"
        "the rating experiment and mlstim-analyze analyses its results.\n"
        "\n"
        "The parameters, by the option names that mlstim-render and plan columns use,\n"
        "are listed by mlstim-render --help. The fin angle is measured from the main\n"
        "line's axis (90: upright).\n"
        "\n");
    help += mlstim::OptionLine("--lang LANG", mlstim::Say("メッセージの言語: ja か en [ja]。ウィンドウの文字は日本語のまま",
                                                          "the language of messages: ja or en [ja]; the window stays"));
    if (mlstim::CurrentLanguage() == mlstim::Language::English)
        help += mlstim::OptionLine("", "in Japanese");
    help += mlstim::OptionLine("--version", mlstim::Say("版を表示する", "show the version"));
    help += mlstim::OptionLine("--help", mlstim::Say("このヘルプを表示する", "show this help"));
    help += mlstim::Say("\n終了ステータス: 0 ウィンドウを閉じた。1 ウィンドウを開けなかった (画面がない)。2 使い方の誤り。\n",
                        "\nExit status: 0 the window was closed; 1 the window could not open (no display);\n"
                        "2 bad usage.\n");
    return help;
}

// Qt's platform plugin for a desktop on Linux needs a display to connect to,
// and ends the program with an abort when there is none. Asked first, the
// program says so instead. Elsewhere, or with a platform named
// (QT_QPA_PLATFORM or -platform), Qt decides.
bool DisplayMissing(const std::vector<std::string>& arguments)
{
#if defined(__linux__)
    if (std::getenv("QT_QPA_PLATFORM") != nullptr)
        return false;
    for (const std::string& argument : arguments) {
        if (argument == "-platform" || argument == "--platform")
            return false;
    }
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
#else
    (void)arguments;
    return false;
#endif
}

int Run(int argc, char** argv)
{
    std::vector<std::string> rest;
    try {
        mlstim::CommandLine line;
        switch (line.parse({argv + 1, argv + argc}, rest, true)) {
        case mlstim::CommandLine::Asked::Help:
            std::cout << Usage() << "\n\n" << Help();
            return Done;
        case mlstim::CommandLine::Asked::Version:
            std::cout << mlstim::VersionText("mlstim");
            return Done;
        case mlstim::CommandLine::Asked::Run:
            break;
        }
    } catch (const mlstim::UsageError& error) {
        std::cerr << "mlstim: " << error.what() << '\n' << Usage() << '\n';
        return BadUsage;
    }
    if (DisplayMissing(rest)) {
        std::cerr << "mlstim: "
                  << mlstim::Say("画面 (ディスプレイ) がないのでウィンドウを開けません。デスクトップのセッションで起動するか、"
                                 "xvfb-run で仮想の画面を使ってください",
                                 "there is no display to open the window on; start it in a desktop session, or on a "
                                 "virtual display with xvfb-run")
                  << '\n';
        return Failed;
    }

    // Qt takes its own options (-platform, -style, ...) out of the list;
    // whatever it leaves is unknown to both.
    std::vector<std::string> kept{argv[0]};
    kept.insert(kept.end(), rest.begin(), rest.end());
    std::vector<char*> qtArgv;
    for (std::string& argument : kept)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(kept.size());
    QApplication application(qtArgc, qtArgv.data());
    if (qtArgc > 1) {
        const std::string unknown = qtArgv[1];
        std::cerr << "mlstim: "
                  << (unknown.starts_with("-") ? mlstim::UnknownOptionMessage(unknown)
                                               : mlstim::Say("余分な引数 '" + unknown + "' があります",
                                                             "unexpected argument '" + unknown + "'"))
                  << '\n'
                  << Usage() << '\n';
        return BadUsage;
    }
    TForm1 Form1;
    Form1.show();
    return application.exec();
}

} // namespace

// The window shows its own errors in its error box; whatever escapes it
// (memory running out, a fault of a library) ends the program with a
// message and status 1, never with an abort.
int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "mlstim: " << mlstim::Say("メモリーが足りません", "out of memory") << '\n';
    } catch (const std::exception& error) {
        std::cerr << "mlstim: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "mlstim: " << mlstim::Say("予期しないエラーです", "an unexpected error") << '\n';
    }
    return Failed;
}
