/*
 * Turns the command line of the analysis program into an AnalyzeRequest, and builds the usage and
 * help texts that go with it. The arguments first pass through JoinCompareValues, which folds the
 * two values of --compare into one, and then through a CommandLine whose handlers check each value
 * and write it into the request. A value that cannot be used ends the parsing with a UsageError,
 * on which the program prints the usage line and stops with status 2. The texts are built anew at
 * each call in the language current then, so they have to be asked for after parsing has seen
 * --lang.
 */
#include "tools/analyze_options.h"

#include <charconv>
#include <optional>

namespace mlstim {

std::string AnalyzeUsage()
{
    // The width of what UsagePrefix() puts before the program's name, in screen columns: it sets
    // the second `mlstim-analyze` under the first. It has to change together with that prefix, in
    // both languages.
    const std::string pad(CurrentLanguage() == Language::English ? 7 : 8, ' ');
    return UsagePrefix() + "mlstim-analyze RESULTS.csv|FOLDER... [--output-dir DIR] [--plots participants]\n"
           + pad + "               [--compare A B] [--discard-reversals N] [--skip-faulty]\n"
           + pad + "               [--handouts] [--pool-plans] [--lang ja|en]\n"
           + pad + "mlstim-analyze --help | --version";
}

// The line breaks are set by hand in both languages, so a changed sentence needs its lines broken
// again, and a new option needs its text in each Say pair as well as in AnalyzeUsage and
// ParseAnalyzeArguments.
std::string AnalyzeHelp()
{
    std::string help = Say(
        "mlstim-session の結果ファイル (参加者も計画もいくつでも) を分析します: 条件ごとに評定の数、\n"
        "カテゴリーごとの数、平均得点 (+3 大いに長い .. -3 大いに短い) とその SD と SE を、全体と\n"
        "参加者ごとに。系列 (同じ種類で 1 つのパラメータだけが違う条件) ごとに comp-length に沿った\n"
        "PSE を内挿と最小二乗で求め、錯視量をピクセル、パーセント、mm、度で (画素の大きさと観察距離は\n"
        "セッションの記録ファイルから)。系列範疇法による尺度値。取り消した評定は除きます。\n"
        "セッションは 1 回だけ読みます (評定表の横にジャーナルがあればジャーナルを)。2 回 (または\n"
        "2 つのパスで) 挙げても同じです。記録ファイル (.json) と分析自身の出力は注記して読み飛ばします。\n"
        "フォルダーを挙げると、その中のファイルをすべて読みます (中のフォルダーは読みません)。\n"
        "jsPsych のデータ (mlstim のプラグインの試行を含む CSV か JSON で保存したもの) も結果ファイルとして読みます。\n"
        "\n"
        "comp-length に沿った系列ごとに累積プロビットモデルの PSE と 95 % 信頼区間 (プロファイル尤度)、\n"
        "参加者全体の平均と t 区間、錯視量の t 検定、inward と outward (または --compare) の対応のある比較。\n"
        "\n"
        "調整法、極限法、恒常法、階段法の行は測定法ごとに: 参加者と図形ごとの PSE と 95 % 信頼区間、錯視量、\n"
        "参加者全体の値と検定 (group.csv に評定法の行と並べて)、同じ参加者の同じ図形での測定法の比較\n"
        "(Holm の補正と効果量つき)、開始方向の検定を methods.csv、methods-comparison.csv、\n"
        "methods-direction.csv と method-METHOD.png / .svg の図に書きます。\n"
        "\n"
        "表は標準出力に出ます。出力フォルダーには同じ数値を conditions.csv、series.csv、group.csv、\n"
        "boundaries.csv、sessions.csv として、系列の図を PARAMETER.png と PARAMETER.svg、集団の図を\n"
        "group.png と group.svg、すべてをまとめた 1 ページを report.html として書きます。\n"
        "--plots participants で参加者ごとの図も PARAMETER.PARTICIPANT.png と .svg として書きます。\n"
        "--handouts で参加者ごとに 1 ページ (自分の PSE と区間、図、クラスの平均) を handout.PARTICIPANT.html\n"
        "として書きます。\n"
        "前回の分析の出力でこの実行が書かないものは削除します。\n"
        "\n",
        "Analyses the results files of mlstim-session (any participants and plans):\n"
        "per condition the number of ratings, the count in each category, the mean\n"
        "score (+3 much longer .. -3 much shorter), its SD and SE, pooled and per\n"
        "participant; the series (conditions of one kind differing in one parameter);\n"
        "the PSE of each series along comp-length, by interpolation and by least\n"
        "squares, with the illusion in pixels, per cent, mm and degrees (pixel pitch\n"
        "and viewing distance from the sessions' sidecar files); and scale values by\n"
        "the method of successive categories. Withdrawn ratings are left out. A\n"
        "session is read once (its journal, where one lies beside its table), also\n"
        "when named twice; sidecars (.json) and the analysis's own outputs among\n"
        "the files are skipped, with a note. A folder stands for the files in it\n"
        "(not its subfolders). jsPsych's data (saved as CSV or\n"
        "JSON, with trials of the mlstim plugin) is read as a results file too.\n"
        "\n"
        "Per series along comp-length the cumulative probit model's PSE with its\n"
        "95 % profile-likelihood interval; across participants the mean with its\n"
        "t-interval, the t-test of the illusion, and the paired comparison of inward\n"
        "and outward (or --compare).\n"
        "\n"
        "Rows of the classic methods (adjustment, limits, constant stimuli,\n"
        "staircase) are analysed by method: each participant's PSE per figure with\n"
        "its 95 % interval and the illusion, the group's figures and tests (in\n"
        "group.csv, beside the rating's), the methods compared on the same\n"
        "participants and figure (Holm-adjusted, with effect sizes) and the start\n"
        "direction, in methods.csv, methods-comparison.csv, methods-direction.csv\n"
        "and the plots method-METHOD.png and .svg.\n"
        "\n"
        "The table goes to standard output. The output folder receives the same\n"
        "numbers as conditions.csv, series.csv, group.csv, boundaries.csv and\n"
        "sessions.csv, each series figure as PARAMETER.png and PARAMETER.svg, the\n"
        "group plot as group.png and group.svg, and all of it on one page,\n"
        "report.html; with --plots\n"
        "participants also each participant's as PARAMETER.PARTICIPANT.png and .svg;\n"
        "with --handouts one page per participant (their PSEs with intervals, their\n"
        "plots, the class's means beside them) as handout.PARTICIPANT.html.\n"
        "Files of an earlier analysis there that this run does not write are removed.\n"
        "\n");
    help += OptionLine("--output-dir DIR", Say("出力フォルダー。なければ作ります", "the output folder, created if missing"));
    // An empty option name carries on the description of the option above, so these calls have to
    // stay right after it. Square brackets hold what applies when the option is not given.
    help += OptionLine("", Say("[最初の結果ファイルと同じ場所の analysis/]", "[analysis/ beside the first results file]"));
    help += OptionLine("--plots participants", Say("参加者ごとの図も書く [全体の図だけ]",
                                                   "each participant's plots too [pooled plots only]"));
    help += OptionLine("--handouts", Say("参加者ごとに印刷用の 1 ページを handout.PARTICIPANT.html に書く（授業向け）",
                                         "one printable page per participant, handout.PARTICIPANT.html (for classes)"));
    // The two languages break at different places: the English sentence runs on into the next
    // call, while the Japanese one is complete here and leaves just the default for the next.
    // Change both calls together.
    help += OptionLine("--compare A B", Say("2 つの系列のモデルの PSE を対応のある t 検定で比べる。系列は表の名前で",
                                            "compare two series' model PSEs by a paired t-test; series by"));
    help += OptionLine("", Say("[inward と outward があればその 2 つ]", "their names in the table [inward and outward, if both]"));
    help += OptionLine("--discard-reversals N",
                       Say("階段法の各系列で、反転の平均から除く最初の反転の数",
                           "the first reversals of each staircase track left out of"));
    // The number comes from the constant that AnalyzeRequest starts with, so the help and the real
    // default cannot drift apart.
    help += OptionLine("", Say("[" + std::to_string(DefaultDiscardedReversals) + "]",
                               "the reversal mean [" + std::to_string(DefaultDiscardedReversals) + "]"));
    help += OptionLine("--skip-faulty", Say("記録ファイルと合わないセッション（またはファイル）を、分析を止めずに",
                                            "leave out, named with its fault, a session whose files"));
    help += OptionLine("", Say("除いて名前と理由を示す [分析を止める]",
                               "fail the checks, instead of stopping [stop]"));
    help += OptionLine("--pool-plans", Say("同じ刺激の試行を、計画が違っても 1 つの系列にまとめる",
                                           "join the same stimulus's trials of several plans into"));
    help += OptionLine("", Say("[計画ごとの系列]", "one series [a series per plan]"));
    help += CommonOptionLines(Say("表、図、メッセージの言語", "the language of the table, plots and messages"));
    // These numbers repeat the ExitStatus values in mlstim_analyze.cpp by hand; a change there has
    // to be made here in both languages.
    help += Say("\n"
                "終了ステータス: 0 完了。1 結果ファイルでないファイル、または記録ファイルと合わないセッションが\n"
                "ある (メッセージにファイルと行)。2 使い方の誤り。3 出力ファイルを書けなかった。\n",
                "\n"
                "Exit status: 0 done; 1 a file is not a results file or does not match its\n"
                "session's sidecar (the message names the file and line); 2 bad usage; 3 an\n"
                "output file could not be written.\n");
    return help;
}

namespace {

// --compare takes two values; the option parser takes one per option, so
// the two are handed over as one, joined by a character no series name has.
constexpr char CompareJoin = '\n';

// Copies the arguments, making one value of the two that follow --compare: `--compare a b x.csv`
// becomes `--compare`, `a\nb`, `x.csv`. The order of the rest is kept.
std::vector<std::string> JoinCompareValues(const std::vector<std::string>& arguments)
{
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // After `--` a word spelt `--compare` is no longer the option, so the rest is copied
        // untouched. The `--` itself stays in, for the parser to see.
        if (arguments[i] == "--") {
            joined.insert(joined.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            return joined;
        }
        if (arguments[i] != "--compare") {
            joined.push_back(arguments[i]);
            continue;
        }
        // Without two values it is passed on as it is, and refused when
        // read (in the language --lang sets).
        if (i + 2 >= arguments.size()) {
            // With `--compare a` at the end, i is 0 and the size 2, so 0 + 2 >= 2 holds and `a`
            // goes on without the join character, which is how the --compare handler recognises
            // it.
            joined.push_back(arguments[i]);
            continue;
        }
        // The next two arguments are taken as they stand, even one that begins with dashes.
        joined.push_back(arguments[i]);
        joined.push_back(arguments[i + 1] + CompareJoin + arguments[i + 2]);
        // Together with the loop's own ++i this passes both values, so neither is copied a second
        // time as a file name.
        i += 2;
    }
    return joined;
}

} // namespace

AnalyzeRequest ParseAnalyzeArguments(const std::vector<std::string>& given)
{
    // The handlers below hold references to this request and run during line.parse, so it has to
    // stay in place until then; up to that call it holds just its defaults.
    AnalyzeRequest request;
    CommandLine line;
    line.value(
        "--compare",
        [&](const std::string& pair) {
            // Undoes the joining: in `a\nb` the character is found at 1, giving `a` from substr(0,
            // 1) and `b` from substr(2).
            const std::size_t join = pair.find(CompareJoin);
            if (join == std::string::npos)
                throw UsageError(Say("--compare には系列を 2 つ指定してください", "--compare needs two series"));
            // The names are not looked up here, since no results file has been read yet; they go
            // on to Analyse with the tally.
            request.compare = ComparisonRequest{pair.substr(0, join), pair.substr(join + 1)};
        },
        CommandLine::Repeat::Refused);
    line.value(
        "--output-dir",
        [&](const std::string& folder) {
            // An empty outputDir already means analysis/ beside the first file, so an empty value
            // typed by the user is refused rather than taken for that default.
            if (folder.empty())
                throw UsageError(Say("--output-dir にはフォルダーを指定してください", "--output-dir needs a folder"));
            request.outputDir = folder;
        },
        CommandLine::Repeat::Refused);
    line.value(
        "--discard-reversals",
        [&](const std::string& text) {
            std::int32_t count = 0;
            // The whole text has to be the number: `3x` stops before its end, an empty text and
            // `+3` give an error, and so does a number too large for 32 bits. `-1` is read but
            // fails the range, which runs from 0 to 1000.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (error != std::errc() || end != text.data() + text.size() || count < 0 || count > 1000)
                throw UsageError(Say("--discard-reversals には 0 以上の整数を指定してください ('" + text + "' ではなく)",
                                     "--discard-reversals takes a whole number 0 or more, not '" + text + "'"));
            request.discardedReversals = count;
        },
        CommandLine::Repeat::Refused);
    line.flag("--skip-faulty", request.skipFaulty);
    line.flag("--handouts", request.handouts);
    line.flag("--pool-plans", request.poolPlans);
    // Registered without the Repeat::Refused of the options above: a second `participants` could
    // only set the same true again.
    line.value("--plots", [&](const std::string& which) {
        if (which != "participants")
            throw UsageError(Say("--plots には participants を指定してください ('" + which + "' ではなく)",
                                 "--plots takes participants, not '" + which + "'"));
        request.participantPlots = true;
    });

    const std::vector<std::string> arguments = JoinCompareValues(given);
    const CommandLine::Asked asked = line.parse(arguments, request.files);
    // Read after the parse, because --lang takes effect during it; read earlier, this would record
    // the language from before.
    request.language = CurrentLanguage();
    request.help = asked == CommandLine::Asked::Help;
    request.version = asked == CommandLine::Asked::Version;
    // Help and version need no file. For a real run this check is what lets the program take
    // files.front() when it works out the default output folder.
    if (asked == CommandLine::Asked::Run && request.files.empty())
        throw UsageError(Say("結果ファイルがありません", "no results file given"));
    return request;
}

} // namespace mlstim
