// mlstim-serve: a study's sessions in participants' browsers, every journal
// line on this machine's disk before the browser hears it is stored.

#include <sys/resource.h>

#include <charconv>
#include <iostream>

#include "files/read_file.h"
#include "language/language.h"
#include "serve/http_server.h"
#include "serve/site_files.h"
#include "serve/study.h"
#include "serve/tokens.h"
#include "tools/program_options.h"

namespace {

// Run returns one of these and main passes it on as the process's exit status. Done also covers a
// request for help or the version; BadUsage means the command line was refused before anything on
// the disk was touched.
enum Status { Done = 0, Failed = 1, BadUsage = 2 };

// Help opens with this text and Run prints it after a usage error, so it ends in a newline and
// more text can follow directly.
std::string Usage()
{
    return mlstim::UsagePrefix()
         + "mlstim-serve [--plans DIR] [--results DIR] [--bind ADDRESS] [--port N]\n"
           "                    [--tls-cert FILE --tls-key FILE] [--assign-ids] [--site DIR]\n";
}

std::string Help()
{
    using mlstim::OptionLine;
    using mlstim::Say;
    std::string help = Usage();
    help += Say("\n研究のセッションを参加者のブラウザーで行い、すべての評定を、ブラウザーに保存を伝える前に\n"
                "このコンピューターのディスクに書きます。起動すると、参加者に渡すリンク (participants:) と\n"
                "研究者のページ (results:) を表示します。\n\n",
                "\nRuns a study's sessions in participants' browsers and writes every rating to this\n"
                "machine's disk before the browser is told it is stored. On start it prints the link\n"
                "to hand to participants (participants:) and the researcher's page (results:).\n\n");
    help += OptionLine("--plans DIR", Say("研究の計画ファイル (*.csv) のフォルダー（既定: plans/）",
                                          "the folder of the study's plan files, *.csv (default: plans/)"));
    help += OptionLine("--results DIR", Say("各セッションの3つのファイルを書くフォルダー（既定: results/）",
                                            "where each session's three files go (default: results/)"));
    // This option's description runs over two lines: the second call has an empty option name, and
    // the parenthesis opened here closes there. Change the two together, in both languages.
    help += OptionLine("--bind ADDRESS", Say("待ち受けるアドレス（既定: 127.0.0.1。教室では",
                                             "the address to listen on (default 127.0.0.1; for a class on a"));
    help += OptionLine("", Say("このコンピューターのアドレス）", "lab network, this machine's address)"));
    help += OptionLine("--port N", Say("ポート（既定: 8000。0 なら空いているもの）", "the port (default 8000; 0: any free one)"));
    help += OptionLine("--tls-cert FILE", Say("HTTPS の証明書 (PEM)", "the certificate for HTTPS (PEM)"));
    help += OptionLine("--tls-key FILE", Say("HTTPS の秘密鍵 (PEM)", "the private key for HTTPS (PEM)"));
    help += OptionLine("--assign-ids", Say("参加者IDのない参加者に、次の空いたID (P001, P002, ...) を渡す",
                                           "give a participant without an ID the next free one (P001, P002, ...)"));
    help += OptionLine("--site DIR", Say("ブラウザー版のサイト（既定: build-web/site。scripts/serve.sh が作ります）",
                                         "the browser edition's site (default: build-web/site, which scripts/serve.sh builds)"));
    help += mlstim::CommonOptionLines(Say("メッセージとページ", "messages and pages"));
    help += Say("\n参加者のリンクと研究者のページには秘密の鍵が含まれ、結果フォルダーの .mlstim-serve-tokens に\n"
                "保存されるので、再起動しても同じです。鍵のない要求には 404 を返します。\n",
                "\nBoth links carry secret tokens, kept in the results folder (.mlstim-serve-tokens), so\n"
                "they stay the same across restarts; a request without the right token gets 404.\n");
    return help;
}

// Works in stages: parse the options, answer help or version, raise the limit on open files, load
// the site and the study, then serve until stopped. An mlstim::Error from loading or serving
// becomes Failed here; other exceptions go on to main.
int Run(int argc, char** argv)
{
    mlstim::ServeOptions options;
    // The macros must expand to string literals, since the folder names are joined to them by
    // literal concatenation. resultsDir is not set here: it keeps the relative default "results",
    // which depends on the directory the program is started in.
    options.plansDir = MLSTIM_SOURCE_DIR "/plans";
    options.siteDir = MLSTIM_SOURCE_DIR "/build-web/site";
    options.analyzeProgram = MLSTIM_ANALYZE_PROGRAM;
    std::vector<std::string> positionals;
    mlstim::CommandLine line;
    mlstim::CommandLine::Asked asked{};
    try {
        // Makes the handler of an option that takes a folder. The handler keeps a reference to the
        // field of options it fills, so options must outlive the parse. An empty value is refused
        // because paths are built as folder + "/" + name: an empty folder would put the results in
        // the root directory.
        const auto folder = [](std::string& into, const char* option) {
            return [&into, option](const std::string& value) {
                if (value.empty())
                    throw mlstim::UsageError(mlstim::Say(std::string(option) + " にはフォルダーを指定してください",
                                                         std::string(option) + " needs a folder"));
                into = value;
            };
        };
        line.value("--plans", folder(options.plansDir, "--plans"));
        line.value("--results", folder(options.resultsDir, "--results"));
        line.value("--site", folder(options.siteDir, "--site"));
        line.value("--bind", [&](const std::string& value) { options.bind = value; });
        line.value("--port", [&](const std::string& text) {
            int port = -1;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
            // The whole text must be the number: "80x" parses as 80 but stops before the x, so end
            // is not the end of the text. "99999" fits an int and fails the range check, while an
            // empty text or one too large for an int sets error. 0 is let through, as it asks for
            // any free port.
            if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
                throw mlstim::UsageError(mlstim::Say("--port には 0 から 65535 の整数を指定してください ('" + text + "' ではなく)",
                                                     "--port takes a whole number from 0 to 65535, not '" + text + "'"));
            options.port = port;
        });
        line.value("--tls-cert", [&](const std::string& value) { options.tlsCert = value; });
        line.value("--tls-key", [&](const std::string& value) { options.tlsKey = value; });
        line.flag("--assign-ids", options.assignIds);
        std::vector<std::string> arguments(argv + 1, argv + argc);
        asked = line.parse(arguments, positionals);
        // The checks below matter only to a real run, so a request for help or the version is
        // answered even beside a stray argument or half of the TLS pair.
        if (asked == mlstim::CommandLine::Asked::Run) {
            if (!positionals.empty())
                throw mlstim::UsageError(mlstim::UnknownOptionMessage(positionals.front()));
            // True when exactly one of the two is given. Both empty means plain HTTP, both set
            // means HTTPS.
            if (options.tlsCert.empty() != options.tlsKey.empty())
                throw mlstim::UsageError(mlstim::Say("--tls-cert と --tls-key は一緒に指定してください",
                                                     "--tls-cert and --tls-key go together"));
        }
    } catch (const mlstim::UsageError& error) {
        std::cerr << "mlstim-serve: " << error.what() << '\n' << Usage();
        return BadUsage;
    }
    // Help and version are answered before any folder is made or read, so they work without plans
    // or a built site. They go to standard output, usage errors to standard error.
    if (asked == mlstim::CommandLine::Asked::Help) {
        std::cout << Help();
        return Done;
    }
    if (asked == mlstim::CommandLine::Asked::Version) {
        std::cout << mlstim::VersionText("mlstim-serve") << '\n';
        return Done;
    }
    options.language = mlstim::CurrentLanguage();

    // Each participant's session holds its journal open: a class of a
    // thousand needs more files than the default soft limit.
    rlimit files{};
    // A process may raise its soft limit as far as the hard one without privileges. This is best
    // effort: if either call fails, the server starts with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    try {
        // Comes first because the Study constructor scans this folder and raises Error if it
        // cannot be read, and the tokens are kept there too.
        mlstim::MakeFolders(options.resultsDir);
        const mlstim::SiteFiles site(options.siteDir);
        // The study, the site and the tokens are passed to ServeStudy by reference, so they are
        // declared in this block and live until it returns.
        mlstim::Study study(options.plansDir, options.resultsDir);
        for (const std::string& skipped : study.skippedPlans())
            std::cerr << "mlstim-serve: " << mlstim::Say("警告: 計画を読めないので除きます: ", "warning: a plan that does not read is left out: ")
                      << skipped << '\n';
        // Checked after the warnings, so a folder whose plans all fail to parse first names each
        // of them and then ends here with Failed.
        if (study.planNames().empty())
            throw mlstim::Error(mlstim::Say(options.plansDir + " に計画ファイル (*.csv) がありません",
                                            "no plan files (*.csv) in " + options.plansDir));
        const mlstim::Tokens tokens = mlstim::StudyTokens(options.resultsDir);
        // Blocks until the server stops. The callback ends its output with std::endl because the
        // flush lets a program reading through a pipe see both addresses while the server is still
        // running.
        mlstim::ServeStudy(options, study, site, tokens, [](const std::string& participants, const std::string& results) {
            std::cout << "participants: " << participants << '\n' << "results: " << results << std::endl;
        });
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-serve: " << error.message() << '\n';
        return Failed;
    }
    return Done;
}

} // namespace

int main(int argc, char** argv)
{
    // Catches what Run does not, such as a standard library exception for lack of memory, so that
    // it ends in a message and Failed instead of std::terminate.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "mlstim-serve: " << error.what() << '\n';
    }
    return Failed;
}
