/*
 * Turns the command line into SessionOptions and composes the usage and help texts.
 * ParseSessionArguments gives a CommandLine one handler per option, lets it parse, and then
 * settles whether the start dialog, the help, the version or a session is wanted. Only a session
 * needs a plan and a participant, so those checks come last. A value refused by the shared parsers
 * leaves as a UsageError, which main answers with the usage lines and status 2. The texts are
 * chosen by the current language when they are built, so the language has to be set before they
 * are asked for.
 */
#include "session/session_options.h"

#include <algorithm>
#include <optional>

#include "language/language.h"
#include "experiment/design/participant.h"
#include "experiment/design/session_settings.h"
#include "experiment/run/run_keys.h"
#include "stimulus/error.h"

namespace mlstim::session {

std::string SessionUsage()
{
    // The indent of the later lines has to match the columns UsagePrefix takes in each language,
    // or the commands no longer stand under each other.
    const std::string pad(CurrentLanguage() == Language::English ? 7 : 8, ' ');
    // The 15 further spaces are the width of "mlstim-session ", so continued options line up with
    // the first option.
    const std::string more = pad + "               ";
    return UsagePrefix() + "mlstim-session PLAN.csv --participant ID [--output-dir DIR] [--order blocked|fixed|random]\n"
           + more + "[--seed N] [--comparison-side right|left|alternate|random] [--iti MS]\n"
           + more + "[--viewing-distance CM] [--pixel-pitch MM] [--windowed] [--lang ja|en]\n"
           + pad + "mlstim-session [--lang ja|en]\n"
           + pad + "mlstim-session --help | --version";
}

namespace {

// The columns a text takes on a terminal; the keys' arrows take one each.
std::size_t Columns(std::string_view text)
{
    // In UTF-8 every byte of a character after its first has the top bits 10. Leaving those out
    // counts characters: "←" is three bytes but counts as 1. This equals the columns only for
    // characters that are one column wide.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The keys of every method's trials, a line per use, from the table the
// session's key handling is checked against.
std::string MethodKeyLines()
{
    constexpr std::size_t MethodWidth = 14;
    constexpr std::size_t KeysWidth = 18;
    std::string lines;
    // Empty at first, so it equals no method and the first line always shows its method's name.
    std::optional<Method> previous;
    for (const MethodKeyUse& use : MethodKeyUses) {
        std::string line = "  ";
        // The name appears only where the method changes. Rows of one method therefore have to
        // stand together in the table, or its name is printed again.
        line += use.method == previous ? "" : std::string(MethodName(use.method));
        // Pads the line to 16 bytes. It would also cut a name longer than 14, so MethodWidth has
        // to grow with the longest name.
        line.resize(2 + MethodWidth, ' ');
        std::string keys = use.shift ? "Shift+" : "";
        for (const std::string_view name : use.names) {
            // An entry may leave some of its names empty. Names are parted by a space, but none
            // follows the plus sign: with Shift and the names A and B the text is "Shift+A B".
            if (!name.empty())
                keys += std::string(keys.empty() || keys.back() == '+' ? "" : " ") + std::string(ShownKeyName(name));
        }
        // Padding goes by columns, not bytes, as the arrows take three bytes each. Keys of 5
        // columns get 13 spaces; keys of 18 or more get a single one, and the test also keeps the
        // unsigned subtraction from wrapping around.
        line += keys + std::string(Columns(keys) < KeysWidth ? KeysWidth - Columns(keys) : 1, ' ');
        lines += line + std::string(Say(use.japanese, use.english)) + "\n";
        previous = use.method;
    }
    return lines;
}

} // namespace

std::string SessionHelp()
{
    std::string help = Say(
        "ミュラー・リヤー錯視の評定セッションを行います: 計画の各条件を repeats 列の回数だけ、\n"
        "mlstim のウィンドウとまったく同じに描いて示し、7 段階の評定を 1 つのキーで受けます\n"
        "(method 列のある行は、その測定法のキーで答えます。下の「キー」を参照)。\n"
        "どの評定も、次の試行が現れる前にディスクに書かれています。引数なしで起動すると、\n"
        "計画、参加者、設定を開始ダイアログで尋ねます。\n"
        "\n",
        "Runs a rating session of the Mueller-Lyer illusion: every condition of the plan\n"
        "is shown as many times as its repeats column says, each trial drawn exactly as\n"
        "the mlstim window draws it, and rated with one key on the seven-step scale (a\n"
        "row with a method column is answered by that method's keys; see Keys below).\n"
        "Every rating is on the disk before the next trial appears. Without arguments a\n"
        "start dialog asks for the plan, the participant and the settings.\n"
        "\n");
    help += OptionLine("PLAN.csv", Say("計画: 1 行に 1 条件 (plans/ を参照)", "the plan: one condition per row (see plans/)"));
    help += OptionLine("--participant ID", Say("英字、数字、'-'、'_' だけ。ファイル名になります",
                                               "letters, digits, '-' and '_' only; names the files"));
    help += OptionLine("--output-dir DIR", Say("結果の置き場所 [計画と同じ場所の results/]",
                                               "where the results go [results/ beside the plan]"));
    help += OptionLine("--order ORDER", Say("blocked: 繰り返しごとに 1 つのブロックを混ぜる。",
                                            "blocked: each repetition one shuffled block;"));
    // An empty option name continues the description of the option above.
    help += OptionLine("", Say("fixed: 計画の順。random: 全体を混ぜる [blocked]",
                               "fixed: the plan's order; random: all shuffled [blocked]"));
    help += OptionLine("--seed N", Say("順序の種、0..18446744073709551615 [毎回ちがう値]",
                                       "the order's seed, 0..18446744073709551615 [a random one]"));
    help += OptionLine("--comparison-side SIDE", Say("right、left、alternate、random [right]",
                                                     "right, left, alternate or random [right]"));
    help += OptionLine("--iti MS", Say("試行間の白い間隔、0..60000 ミリ秒 [500]",
                                       "white interval between trials, 0..60000 ms [500]"));
    help += OptionLine("--viewing-distance CM", Say("視角のための観察距離 [57]", "for the visual angles [57]"));
    help += OptionLine("--pixel-pitch MM", Say("画面の画素の大きさ [画面から取得した値]",
                                               "the screen's pixel size [from the screen]"));
    help += OptionLine("--windowed", Say("全画面でなく普通のウィンドウで", "an ordinary window instead of the full screen"));
    help += CommonOptionLines(Say("画面とメッセージの言語", "the language of screens and messages"));
    // Both texts are built before Say picks one, so MethodKeyLines runs twice. It chooses its own
    // language through Say, and the table therefore agrees with the text that is shown.
    help += Say(
        "オプションの値は次の引数か '=' の後に書きます。\n"
        "\n"
        "キー: Space で開始。Backspace で最後の評定を取り消し、その試行をもう一度示します。\n"
        "Escape で一時停止 (続けるか終える)。試行では測定法ごとに次のキーで答えます:\n"
        + MethodKeyLines() +
        "\n"
        "出力フォルダーに 3 つのファイルを書きます。評定表 PARTICIPANT.PLAN.csv は開いて使うファイルで、\n"
        "評定のある試行ごとに 1 行、取り消されていない評定を試行の順に持ちます。ジャーナル\n"
        "PARTICIPANT.PLAN.journal.csv は評定と取り消しをすべて起きた順に 1 行ずつ持ち、書き換えられ\n"
        "ません (再開と分析はこれを読みます)。記録ファイル PARTICIPANT.PLAN.json はシード、試行の順序、\n"
        "画面、画素ピッチ、観察距離と、テスト刺激と比較刺激の面の間隔 (surface-gap、デバイス\n"
        "ピクセルと mm) を記録します。\n"
        "途中で終わったセッションの参加者と計画でもう一度起動すると、最初の未評定の試行から\n"
        "再開します。終わったセッションや変わった計画は拒否し、何も上書きしません。セッションの間、\n"
        "同じ参加者と計画の 2 つ目のセッションは拒否します。\n"
        "\n"
        "終了ステータス: 0 完了。1 計画が正しくないか、セッションを始められない (メッセージは\n"
        "標準エラーに)。2 使い方の誤り。3 評定表か記録ファイルを書けなかった (評定はすべて\n"
        "ジャーナルに)。\n",
        "Options take their value as the next argument or after '='.\n"
        "\n"
        "Keys: Space starts; Backspace withdraws the last rating and shows its trial\n"
        "again; Escape pauses (continue or end). A trial is answered by its method's\n"
        "keys:\n"
        + MethodKeyLines() +
        "\n"
        "Three files are written in the output folder. The ratings table\n"
        "PARTICIPANT.PLAN.csv is the file to open: one row per rated trial, in trial\n"
        "order, with the rating that stands. The journal PARTICIPANT.PLAN.journal.csv\n"
        "holds every rating and withdrawal as a row of its own, in the order they\n"
        "happened, never changed (resuming and the analysis read it). The sidecar\n"
        "PARTICIPANT.PLAN.json records the seed, the trial sequence, the screen, the\n"
        "pixel pitch, the viewing distance and the gap between the test and comparison\n"
        "surfaces as laid out (surface-gap, in device pixels and mm).\n"
        "Started again with a participant and plan whose session was cut short, the\n"
        "program resumes at the first unrated trial; a finished session or a changed\n"
        "plan is refused, and nothing is overwritten. While a session runs, a second\n"
        "one with the same participant and plan is refused.\n"
        "\n"
        "Exit status: 0 done; 1 the plan is invalid or the session cannot start (the\n"
        "message on standard error); 2 bad usage; 3 the ratings table or the sidecar\n"
        "could not be written (every rating is in the journal).\n");
    return help;
}

namespace {

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// A setting's value from the shared parsers, whose refusal is a usage error
// here.
template <typename Parse>
auto Setting(Parse parse)
{
    // The parser comes in as a callable because it has to run inside this try block. Without the
    // conversion main would take a bad option value for a session that cannot start and return 1
    // instead of 2.
    try {
        return parse();
    } catch (const Error& error) {
        throw UsageError(error.message());
    }
}

} // namespace

SessionOptions ParseSessionArguments(const std::vector<std::string>& arguments)
{
    // The handlers below write into options and participantGiven by reference, so both have to
    // live until parse has returned.
    SessionOptions options;
    bool participantGiven = false;
    CommandLine line;
    line.value("--participant", [&](const std::string& participant) {
        // An empty problem text means that the ID is accepted. It becomes part of the file names,
        // hence the check before anything is opened.
        if (std::string problem = ParticipantProblem(participant); !problem.empty())
            throw UsageError(problem);
        options.participant = participant;
        participantGiven = true;
    });
    line.value("--output-dir", [&](const std::string& folder) {
        // An empty folder in the options stands for results/ beside the plan, so an empty value
        // given by hand is refused rather than taken for that default.
        if (folder.empty())
            throw UsageError(Say("--output-dir にはフォルダーを指定してください", "--output-dir needs a folder"));
        options.outputDir = folder;
    });
    line.value("--order", [&](const std::string& text) {
        options.order = Setting([&] { return ParseOrderSetting("--order", text); });
    });
    // Without the option the seed stays unset, which differs from 0, as 0 is a seed one may ask
    // for.
    line.value("--seed", [&](const std::string& text) { options.seed = Setting([&] { return ParseSeedSetting("--seed", text); }); });
    line.value("--comparison-side", [&](const std::string& text) {
        options.sides = Setting([&] { return ParseSideSetting("--comparison-side", text); });
    });
    line.value("--iti", [&](const std::string& text) {
        options.intervalMs = Setting([&] { return ParseIntervalSetting("--iti", text); });
    });
    line.value("--viewing-distance", [&](const std::string& text) {
        options.viewingDistanceCm = Setting([&] { return ParseLengthSetting("--viewing-distance", text); });
    });
    line.value("--pixel-pitch", [&](const std::string& text) {
        options.pixelPitchMm = Setting([&] { return ParseLengthSetting("--pixel-pitch", text); });
    });
    line.flag("--windowed", options.windowed);

    std::vector<std::string> plans;
    const CommandLine::Asked asked = line.parse(arguments, plans);
    // True for an empty list too, which is how a start without arguments reaches the dialog. The
    // last test lets the word after --lang pass, as in "--lang ja".
    const bool onlyLanguage = std::all_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return argument == "--lang" || argument.starts_with("--lang=") || ParseLanguage(argument).has_value();
    });
    // A plan file named like a language would also pass the test above; plans.empty() keeps it
    // from opening the dialog.
    if (asked == CommandLine::Asked::Run && onlyLanguage && plans.empty()) {
        options.startDialog = true;
        return options;
    }
    // Help and version return before the checks below, so both work without a plan or a
    // participant.
    switch (asked) {
    case CommandLine::Asked::Help:
        options.help = true;
        return options;
    case CommandLine::Asked::Version:
        options.version = true;
        return options;
    case CommandLine::Asked::Run:
        break;
    }
    // Names the first surplus file: for a.csv, b.csv and c.csv the message is about b.csv.
    if (plans.size() > 1)
        throw UsageError(Say("計画ファイルは 1 つだけです (" + Quoted(plans[1]) + " は余分です)",
                             "one plan file only, not also " + Quoted(plans[1])));
    if (plans.empty())
        throw UsageError(Say("計画ファイルがありません", "the plan file is missing"));
    // An empty argument, such as a quoted shell variable without a value, still counts as a plan,
    // so it gets a message of its own.
    if (plans.front().empty())
        throw UsageError(Say("計画ファイルの名前が空です", "the plan file name is empty"));
    options.planPath = plans.front();
    // Checked last, so a command line that lacks both is told about the plan first.
    if (!participantGiven)
        throw UsageError(Say("--participant がありません", "--participant is missing"));
    return options;
}

} // namespace mlstim::session
