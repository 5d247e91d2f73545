/*
 * Turns mlstim-render's arguments into a RenderRequest and builds its usage and help texts.
 * ParseRenderArguments registers a handler per option, lets the parser run them, and then has
 * CheckCombination judge the options together. A bad value is refused by its own handler and a bad
 * mix by the later check, both with UsageError. The field options and their help lines are both
 * looped from the Parameters table, so the two stay in step. Messages pass through Say, Japanese
 * first and English second.
 */
#include "tools/render_options.h"

#include <optional>

#include "language/language.h"
#include "stimulus/parameters.h"
#include "stimulus/str_to_decimal.h"

namespace mlstim {

namespace {

// Each parameter's line in the help, by its option name.
struct ParameterHelp {
    // Spelled as in the Parameters table, without the leading dashes, because the lookup compares
    // the two names exactly.
    std::string_view name;
    std::string_view japanese;
    std::string_view english;
};

// Entries are found by name, so their order here is free; the order in the help is that of the
// Parameters table.
constexpr ParameterHelp ParameterHelps[] = {
    {"main-length", "主線の長さ (横)、ピクセル", "length of the main line, pixels"},
    {"main-width", "主線の幅 (縦)、ピクセル", "width of the main line, pixels"},
    {"frame-gray", "主線の枠の明るさ、0 黒 .. 255 白", "gray of the main line's frame, 0 black..255 white"},
    {"fill-gray", "主線の中の明るさ", "gray inside the main line"},
    {"fin-gray", "矢羽の明るさ", "gray of the fins"},
    {"frame-thickness", "主線の枠の太さ、ピクセル。0 以下で枠なし", "frame thickness, pixels; 0 or less: no frame"},
    {"fin-thickness", "矢羽の太さ、ピクセル。0 以下で矢羽なし", "fin thickness, pixels; 0 or less: no fins"},
    {"fin-length", "矢羽の長さ、ピクセル", "fin length, pixels"},
    {"fin-angle", "矢羽の角度、主線の軸から測る、度 (90 で直交)", "fin angle from the main line's axis, degrees (90: upright)"},
    {"pair-gap", "上下 2 つ (stacked) の主線の間隔、ピクセル", "gap of the stacked pair, pixels"},
    {"comp-length", "比較刺激の長さ (横)、ピクセル。整数でなければ 0", "comparison length, pixels; not an integer reads as 0"},
    {"comp-width", "比較刺激の幅 (縦)、ピクセル。整数でなければ 0", "comparison width, pixels; not an integer reads as 0"},
};

std::string ParameterDescription(const Parameter& parameter)
{
    for (const ParameterHelp& help : ParameterHelps) {
        if (help.name == parameter.name)
            return Say(help.japanese, help.english);
    }
    // A parameter without an entry above still gets a help line: its own description, the same in
    // both languages.
    return std::string(parameter.description);
}

// Joins the kinds as "INDEX or NAME" with commas; an entry with index 0 and name inward gives "0
// or inward, " before the end is trimmed.
std::string KindChoices()
{
    std::string choices;
    for (const FigureKindName& kind : FigureKindNames)
        choices += std::to_string(kind.index) + Say(" か ", " or ") + std::string(kind.name) + ", ";
    // Drops the ", " after the last entry. The kind table must not be empty, or the unsigned size
    // would wrap.
    choices.resize(choices.size() - 2);
    return choices;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::int32_t ParseKind(const std::string& text)
{
    if (const auto kind = ParseFigureKind(text))
        return *kind;
    // Each name brings its own leading ", " because the list follows the literal "0..3" in the
    // message. The names follow the kind table but that range does not, so a new kind means
    // editing both language texts.
    std::string names;
    for (const FigureKindName& kind : FigureKindNames)
        names += ", " + std::string(kind.name);
    throw UsageError(Say("--kind には 0..3" + names + " か整数を指定してください (" + Quoted(text) + " ではなく)",
                         "--kind takes 0..3" + names + " or an integer, not " + Quoted(text)));
}

ImageFormat ParseFormat(const std::string& text)
{
    if (const auto format = ParseImageFormat(text))
        return *format;
    throw UsageError(Say("--format には bmp か png を指定してください (" + Quoted(text) + " ではなく)",
                         "--format takes bmp or png, not " + Quoted(text)));
}

// A length for the physical sizes: a positive decimal number.
double ParsePositive(const std::string& name, const std::string& text)
{
    // The name argument is the option as typed, dashes included, and serves only the message; the
    // number comes from the text alone.
    if (const std::optional<double> value = TryStrToPositiveDecimal(text))
        return *value;
    throw UsageError(Say(name + " には正の数を指定してください (" + Quoted(text) + " ではなく)",
                         name + " takes a positive number, not " + Quoted(text)));
}

// The options that belong together, checked once all are read.
void CheckCombination(const RenderRequest& request, bool fieldsGiven)
{
    // An output counts as given once its optional holds a value, even an empty text. The batch's
    // --output-dir is not part of this; it counts in the next condition.
    const bool writesFiles = request.testOutput || request.comparisonOutput;
    // The pattern is a plain string with a default, so --name is noticed by comparing it with a
    // fresh request's pattern. Typing the default pattern therefore counts as not giving the
    // option.
    const bool batchOnly = request.outputDir || request.namePattern != RenderRequest{}.namePattern
                           || request.withComparison || request.quiet;
    // Describing is settled first because it may use a plan without a folder, which the plan
    // branch further down would refuse. The return keeps such a request from reaching the checks
    // for writing modes.
    if (request.describe) {
        if (writesFiles || batchOnly || request.format)
            throw UsageError(Say("--describe は画像を書きません: 出力、--output-dir、--name、--comparison、--format、"
                                 "--quiet は指定しないでください",
                                 "--describe writes no image: give no output, --output-dir, --name, --comparison, "
                                 "--format or --quiet"));
        // fieldsGiven covers --kind as well as the parameter options. Without a plan they are
        // welcome here, since they describe the one figure.
        if (request.plan && fieldsGiven)
            throw UsageError(Say("--plan はすべてのパラメータと種類を計画から取ります: パラメータのオプションや --kind は"
                                 "指定しないでください",
                                 "--plan takes every field and the kind from the plan: give no field option or --kind"));
        // The reverse is allowed: a pitch without a distance passes, and the help states 57 cm for
        // that case.
        if (request.viewingDistanceCm && !request.pixelPitchMm)
            throw UsageError(Say("--viewing-distance には --pixel-pitch が必要です",
                                 "--viewing-distance needs --pixel-pitch"));
        return;
    }
    // From here on the request writes images, so the two physical sizes have nothing to act on and
    // are refused rather than ignored.
    if (request.pixelPitchMm || request.viewingDistanceCm)
        throw UsageError(Say("--pixel-pitch と --viewing-distance は --describe のオプションです",
                             "--pixel-pitch and --viewing-distance belong to --describe"));
    // A batch needs its folder, while --name, --comparison, --quiet and --format stay optional.
    // The folder is checked first, so a plan with -o but no folder gets the message about the
    // folder.
    if (request.plan) {
        if (!request.outputDir)
            throw UsageError(Say("--plan には --output-dir DIR が必要です", "--plan needs --output-dir DIR"));
        if (writesFiles || fieldsGiven)
            throw UsageError(Say("--plan はすべてのパラメータと種類を計画から取り、ファイル名も自分で付けます: "
                                 "パラメータのオプション、--kind、-o、--comparison-output は指定しないでください",
                                 "--plan takes every field and the kind from the plan and names the files itself: "
                                 "give no field option, --kind, -o or --comparison-output"));
        return;
    }
    // Only a single drawing gets this far, as both other modes have returned, so the message can
    // say that these options belong to --plan.
    if (batchOnly)
        throw UsageError(Say("--output-dir、--name、--comparison、--quiet は --plan のオプションです",
                             "--output-dir, --name, --comparison and --quiet belong to --plan"));
    // Either output is enough and both may be given. Field options or --format alone end here, as
    // they name no file.
    if (!writesFiles)
        throw UsageError(Say("書くものがありません: -o PATH か --comparison-output PATH を指定してください",
                             "nothing to write: give -o PATH or --comparison-output PATH"));
}

} // namespace

std::string RenderUsage()
{
    // The lines after the first start under the program's name: the
    // Japanese prefix is 8 columns wide on a terminal, the English one 7.
    const std::string pad(CurrentLanguage() == Language::English ? 7 : 8, ' ');
    // Fourteen more columns, the width of "mlstim-render " with its space, so that wrapped options
    // line up under the first option.
    const std::string more = pad + "              ";
    return UsagePrefix() + "mlstim-render [--PARAMETER TEXT]... [--kind KIND] [-o TEST.bmp]\n"
           + more + "[--comparison-output COMPARISON.bmp] [--format bmp|png]\n"
           + pad + "mlstim-render --plan PLAN.csv --output-dir DIR [--name PATTERN] [--comparison]\n"
           + more + "[--format bmp|png] [--quiet]\n"
           + pad + "mlstim-render --describe [--PARAMETER TEXT]... [--kind KIND] [--plan PLAN.csv]\n"
           + more + "[--pixel-pitch MM [--viewing-distance CM]]\n"
           + pad + "mlstim-render --help | --version\n"
           + pad + "(" + Say("どれにも --lang ja|en", "each with --lang ja|en") + ")";
}

std::string RenderHelp()
{
    std::string help = Say(
        "ミュラー・リヤー錯視のテスト刺激と比較刺激を mlstim のウィンドウと同じに、新しい\n"
        "400 x 400 の面に描き、24 ビット BMP か 8 ビット RGB の PNG ファイルに書きます。\n"
        "\n"
        "パラメータのオプションはそれぞれウィンドウの欄に打つ文字列を取り、ウィンドウと同じに\n"
        "変換します (例: 150, +150, $96, 0x96)。省いたパラメータは [ ] 内の初期値のままです。\n",
        "Draws the Mueller-Lyer test stimulus and the comparison stimulus exactly as the\n"
        "mlstim window does, on fresh 400 x 400 surfaces, and writes them as 24-bit BMP or\n"
        "8-bit RGB PNG files.\n"
        "\n"
        "Each parameter option takes the text that would be typed into the window, and is\n"
        "converted just as the window converts it (for example 150, +150, $96, 0x96);\n"
        "a parameter left out keeps its initial text, shown in brackets.\n");
    // The bracketed initial text is read from the table, so a changed default shows here without
    // an edit.
    for (const Parameter& parameter : Parameters) {
        help += OptionLine("--" + std::string(parameter.name) + " TEXT",
                           ParameterDescription(parameter) + " [" + std::string(parameter.initialText) + "]");
    }
    help += OptionLine("--kind KIND", KindChoices() + ";");
    // An empty option name continues the description of the line before, which is why that one
    // ends in a semicolon. The bracketed kind repeats the default of RenderRequest::figureKind;
    // change them together.
    help += OptionLine("", Say("ほかの整数では空のテスト図形を描きます [", "any other integer draws an empty test figure [")
                               + FigureKindText(FigureKind::InwardOnly) + "]");
    help += OptionLine("-o PATH", Say("テスト刺激を PATH に書く", "write the test stimulus to PATH"));
    help += OptionLine("--comparison-output PATH", Say("比較刺激を PATH に書く", "write the comparison stimulus to PATH"));
    // Long descriptions are split by hand over two calls, and the languages break at different
    // words. Edit both halves of a language together, or the sentence no longer joins.
    help += OptionLine("--format FORMAT", Say("書くすべてのファイルを bmp か png に。省くと名前が .png で終わる",
                                              "bmp or png for every file written; by default a name ending"));
    help += OptionLine("", Say("ファイルは 8 ビット RGB の PNG、ほかの名前は 24 ビット BMP",
                               "in .png gives an 8-bit RGB PNG and any other name a 24-bit BMP"));
    help += Say("\nまとめて描く: 計画ファイル (mlstim-session が読む形式) の全行をフォルダーに描きます。\n",
                "\nBatch: every row of a plan file (the format mlstim-session reads) drawn into a folder.\n");
    help += OptionLine("--plan PATH", Say("計画。ファイルを書く前に全体を検査します",
                                          "the plan; checked whole before any file is written"));
    help += OptionLine("--output-dir DIR", Say("ファイルと manifest.csv のフォルダー (なければ作る)",
                                               "the folder for the files and manifest.csv (made if missing)"));
    help += OptionLine("--name PATTERN", Say("ファイル名。{COLUMN} は計画の列の文字列 (パラメータ、",
                                             "file names; {COLUMN} stands for a plan column's text (any"));
    help += OptionLine("", Say("kind, label, repeats)、{line} は計画での行番号 (見出しが 1 行目)",
                               "parameter, kind, label, repeats) and {line} for the row's line"));
    // The bracketed pattern is a literal copy of RenderRequest::namePattern's default, so a new
    // default must be written here too.
    help += OptionLine("", Say("[{line}-{kind}.png]", "in the plan, the header being line 1 [{line}-{kind}.png]"));
    help += OptionLine("--comparison", Say("各行の比較刺激も NAME-comparison.EXT として書く",
                                           "each row's comparison too, named NAME-comparison.EXT"));
    help += OptionLine("", Say("評定以外の測定法の行は試行で示す長さごとに", "a method's row: one per length its trials show,"));
    help += OptionLine("", Say("NAME-comparison-LENGTH.EXT として", "named NAME-comparison-LENGTH.EXT"));
    help += OptionLine("--quiet", Say("進み具合の行を出さない (標準エラーが端末のときだけ出ます)",
                                      "no progress line (shown only when standard error is a terminal)"));
    help += Say("行の repeats は使いません。manifest.csv には各ファイルの計画の行、ラベル、各パラメータの\n"
                "文字列と値、SHA-256、主線の最初と最後の列と行が並びます。2 つのファイルが同じになる名前や\n"
                "フォルダーの外に出る名前 (区切り文字、'.'、'..') は、何も書く前に拒否します。\n"
                "\n"
                "説明: 変換したパラメータと描画の配置を JSON で出し、画像は書きません。\n",
                "The rows' repeats are ignored. manifest.csv lists every file with the plan line, the\n"
                "label, every parameter's text and value, its SHA-256 and the main line's first and last\n"
                "column and row. A name that two files share or that leaves the folder (a separator,\n"
                "'.' or '..') is refused before anything is written.\n"
                "\n"
                "Describe: the converted parameters and the drawing's layout as JSON, no image written.\n");
    help += OptionLine("--describe", Say("JSON を 1 つ。--plan と使うと行ごとに 1 行",
                                         "one JSON object; with --plan one line per row"));
    help += OptionLine("--pixel-pitch MM", Say("画面の画素の大きさ: ミリメートルと視角でも大きさを出す",
                                               "the screen's pixel size: sizes in millimetres and degrees too"));
    help += OptionLine("--viewing-distance CM", Say("視角のための目と画面の距離 [57]",
                                                    "the eye's distance from the screen for the degrees [57]"));
    help += Say("矢羽の角度は主線の軸から測ります。--describe は、ウィンドウでのテスト刺激と比較刺激の面の\n"
                "間隔も出します。\n\n",
                "The fin angle is measured from the main line's axis. --describe also gives the distance\n"
                "between the test and comparison surfaces as the window lays them out.\n\n");
    help += CommonOptionLines(Say("メッセージの言語", "the language of messages"));
    // The status numbers are typed into both texts and must agree with the RenderExit constants.
    help += Say("\n"
                "オプションの値は次の引数か '=' の後に書きます。\n"
                "既存のファイルは、新しいファイルを書き終えてから置き換えます。\n"
                "\n"
                "終了ステータス: 0 完了。1 パラメータが整数でない、計画が正しくない、またはそこからの\n"
                "ファイル名を拒否した (メッセージは標準エラーに。ファイルは書かない)。2 使い方の誤り。\n"
                "3 ファイルを書けなかった (メッセージにそのパス、まとめて描くときは書けたファイル。\n"
                "どれも完全です)。\n",
                "\n"
                "Options take their value as the next argument or after '='.\n"
                "An existing file is replaced only once the new one is completely written.\n"
                "\n"
                "Exit status: 0 done; 1 a parameter is not an integer, the plan is not valid or a file\n"
                "name from it is refused (the message on standard error, no file written); 2 bad usage;\n"
                "3 a file could not be written (its path in the message, and in a batch the files that\n"
                "were written, each complete).\n");
    return help;
}

RenderRequest ParseRenderArguments(const std::vector<std::string>& arguments)
{
    RenderRequest request;
    // Records that a field or kind option was used at all. The request cannot tell this
    // afterwards: --main-length 150 leaves the same text as the initial 150.
    bool fieldsGiven = false;
    CommandLine line;
    for (const Parameter& parameter : Parameters) {
        // The handlers run in parse, after this loop has ended. Capturing the parameter by
        // reference still works because it refers to the table's element and not to a copy made
        // for one turn.
        line.value("--" + std::string(parameter.name), [&request, &fieldsGiven, &parameter](const std::string& text) {
            // The table's text member is a pointer to a member of FieldTexts, so one handler body
            // serves every parameter. The text is stored as typed, without a check that it is an
            // integer; that failure has its own exit status, BadField, apart from bad usage.
            request.fields.*parameter.text = text;
            fieldsGiven = true;
        });
    }
    line.value("--kind", [&](const std::string& text) {
        request.figureKind = ParseKind(text);
        fieldsGiven = true;
    });
    line.value("-o", [&](const std::string& text) { request.testOutput = text; });
    line.value("--comparison-output", [&](const std::string& text) { request.comparisonOutput = text; });
    line.value("--format", [&](const std::string& text) { request.format = ParseFormat(text); });
    line.value("--plan", [&](const std::string& text) { request.plan = text; });
    line.value("--output-dir", [&](const std::string& text) { request.outputDir = text; });
    line.value("--name", [&](const std::string& text) { request.namePattern = text; });
    // The option's name is passed again so that the error can name it; keep the two spellings
    // equal.
    line.value("--pixel-pitch", [&](const std::string& text) { request.pixelPitchMm = ParsePositive("--pixel-pitch", text); });
    line.value("--viewing-distance",
               [&](const std::string& text) { request.viewingDistanceCm = ParsePositive("--viewing-distance", text); });
    line.flag("--comparison", request.withComparison);
    line.flag("--quiet", request.quiet);
    line.flag("--describe", request.describe);

    std::vector<std::string> positionals;
    // Help and version return before the checks below, so a bare --help is not refused for having
    // nothing to write.
    switch (line.parse(arguments, positionals)) {
    case CommandLine::Asked::Help:
        request.help = true;
        return request;
    case CommandLine::Asked::Version:
        request.version = true;
        return request;
    case CommandLine::Asked::Run:
        break;
    }
    // No positional arguments are taken; the message names the first one found.
    if (!positionals.empty())
        throw UsageError(Say("余分な引数 " + Quoted(positionals.front()) + " があります",
                             "unexpected argument " + Quoted(positionals.front())));
    // Runs after the whole line is read, since options may come in any order: --output-dir can
    // stand before the --plan it needs.
    CheckCombination(request, fieldsGiven);
    return request;
}

} // namespace mlstim
