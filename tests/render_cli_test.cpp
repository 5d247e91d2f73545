/*
 * Runs the program at MLSTIM_RENDER as a child process and checks its exit status, its printed
 * text and the bitmap files it leaves. Arguments pass from Render to RunProgram, which quotes them
 * for the shell, runs the command and gathers its output. Expected pictures are drawn in this
 * process with DrawTestStimulus and encoded with EncodeBmp, so a picture file has to match byte
 * for byte. The tests after the fixture call the parser and message functions directly or compare
 * several programs. Those in-process calls share one global language setting, so a test that
 * changes it ends by setting Japanese again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "image/bmp.h"
#include "stimulus/canvas.h"
#include "stimulus/parameters.h"
#include "stimulus/draw_stimuli.h"
#include "language/language.h"
#include "tools/program_options.h"
#include "tools/render_options.h"

namespace fs = std::filesystem;

namespace mlstim {
namespace {

struct CliResult {
    // The exit code, or -1 when the shell that popen started did not exit normally. A program
    // killed by a signal under a shell that outlives it shows as 128 plus the signal number
    // instead.
    int status;
    std::string output; // standard output and error together
};

// Makes one shell word of any text. Inside single quotes only the single quote itself is special,
// so each one closes the quoting, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Empty text becomes '', which the shell still passes on as an empty argument.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = Quote(program);
    for (const auto& argument : arguments)
        command += " " + Quote(argument);
    // popen hands over standard output alone, so standard error is sent into the same pipe.
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    CliResult run{-1, {}};
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0 and only then closes the pipe, so a child with much to say
    // cannot block on a full pipe while pclose waits for it.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CliResult Render(const std::vector<std::string>& arguments)
{
    return RunProgram(MLSTIM_RENDER, arguments);
}

// A file that cannot be opened gives an empty vector, so a missing picture fails the comparison
// instead of throwing.
std::vector<std::uint8_t> Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // afterwards pattern holds the name of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "mlstim-render-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(RenderCli, WritesWhatTheCoreDraws)
{
    const fs::path test = folder / "test.bmp";
    const fs::path comparison = folder / "comparison.bmp";
    // Covers both ways to give a value, after '=' and as the next argument. The single quotes also
    // matter for $20: unquoted, the shell would expand $2 and the program would see another text.
    const CliResult run = Render({"--kind", "brentano", "--fin-length=$20", "--comp-width", "4", "--main-width", "3",
                            "-o", test.string(), "--comparison-output", comparison.string()});
    ASSERT_EQ(run.status, 0) << run.output;

    // Fields that are not set here keep their initial texts, just as options left off the command
    // line do.
    FieldTexts fields;
    fields.finLength = "$20";
    fields.compWidth = "4";
    fields.mainWidth = "3";
    Canvas image1;
    Canvas image2;
    DrawTestStimulus(image1, image2, fields, FigureKind::Brentano);
    EXPECT_EQ(Contents(test), EncodeBmp(image1.surface()));
    EXPECT_EQ(Contents(comparison), EncodeBmp(image2.surface()));
}

TEST_F(RenderCli, KindsByNameAndNumber)
{
    // Names and numbers lead to the same kind. The values -1 and 7 have no name in this table, yet
    // they are expected to reach the drawing unchanged rather than be refused.
    const std::pair<const char*, std::int32_t> kinds[] = {
        {"0", 0}, {"inward", 0}, {"1", 1}, {"outward", 1}, {"stacked", 2}, {"3", 3}, {"-1", -1}, {"7", 7}};
    for (const auto& [text, kind] : kinds) {
        SCOPED_TRACE(text);
        // The path is the same on each turn, so every run after the first has to replace the
        // picture of the run before.
        const fs::path out = folder / "kind.bmp";
        ASSERT_EQ(Render({"--kind", text, "-o", out.string()}).status, 0);
        Canvas image1;
        Canvas image2;
        DrawTestStimulus(image1, image2, {}, kind);
        EXPECT_EQ(Contents(out), EncodeBmp(image1.surface()));
    }
}

// An empty value is the field's text, whether it follows as the next
// argument or after '=' (where a parser could take the next argument
// instead).
// The message names the field by its option, the first one the drawing
// reads, in the run's language.
TEST_F(RenderCli, BadFieldExitsWithItsMessageAndWritesNothing)
{
    const fs::path out = folder / "out.bmp";
    // The first and fourth cases each hold two bad fields and expect a single message. In the
    // first, --fill-gray is reported although --fin-angle stands earlier on the command line, so
    // argument order does not decide. Cases without --lang expect Japanese.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--fin-angle", "1.5", "--fill-gray", "", "-o", out.string()},
         "mlstim-render: --fill-gray: '' は整数ではありません\n"},
        {{"--fill-gray=", "-o", out.string()}, "mlstim-render: --fill-gray: '' は整数ではありません\n"},
        {{"--main-length", "abc", "--lang", "en", "-o", out.string()},
         "mlstim-render: --main-length: 'abc' is not an integer\n"},
        {{"--lang", "en", "--fin-angle", "1.5", "--comp-length", "x", "-o", out.string()},
         "mlstim-render: --fin-angle: '1.5' is not an integer\n"},
        {{"--describe", "--lang", "en", "--pair-gap", "gap"}, "mlstim-render: --pair-gap: 'gap' is not an integer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const CliResult run = Render(c.arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        // The whole output is compared, so a usage line or a second message would fail the test.
        EXPECT_EQ(run.output, c.message);
        EXPECT_FALSE(fs::exists(out));
    }
}

// A value is the argument after its option, whatever it looks like.
TEST_F(RenderCli, ValuesThatLookLikeOptions)
{
    const fs::path out = folder / "gray.bmp";
    ASSERT_EQ(Render({"--fill-gray", "-2", "--fin-gray=-7", "-o", out.string()}).status, 0);
    FieldTexts fields;
    fields.fillGray = "-2";
    fields.finGray = "-7";
    Canvas image1;
    Canvas image2;
    // No --kind was given, so this also fixes the kind drawn by default.
    DrawTestStimulus(image1, image2, fields, FigureKind::InwardOnly);
    EXPECT_EQ(Contents(out), EncodeBmp(image1.surface()));
}

TEST_F(RenderCli, BadUsageExitsWith2WithTheMessageAndAUsageLine)
{
    // Each text is only the start or a part of the message, as in "--kind takes". An unknown
    // option is named without its '=' value, and after "--" even -o counts as a plain argument.
    const std::vector<std::pair<std::vector<std::string>, std::string>> usages = {
        {{}, "nothing to write"},
        {{"--colour", "3", "-o", "x.bmp"}, "unknown option '--colour'"},
        {{"--colour=3", "-o", "x.bmp"}, "unknown option '--colour'"},
        {{"-x", "-o", "x.bmp"}, "unknown option '-x'"},
        {{"-o"}, "-o needs a value"},
        {{"--kind", "sideways", "-o", "x.bmp"}, "--kind takes"},
        {{"stray", "-o", "x.bmp"}, "unexpected argument 'stray'"},
        {{"-o", "x.bmp", "--", "-o"}, "unexpected argument '-o'"},
    };
    for (const auto& [arguments, message] : usages) {
        SCOPED_TRACE(message);
        std::vector<std::string> english = arguments;
        // The language goes in front because a lone -o would take an appended --lang as its value,
        // and after "--" it would be a plain argument.
        english.insert(english.begin(), {"--lang", "en"});
        const CliResult run = Render(english);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("mlstim-render: " + message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("usage: mlstim-render"), std::string::npos) << run.output;
    }
    // Japanese unless asked otherwise, the language set before any other
    // argument is looked at.
    const CliResult japanese = Render({"--colour", "3", "-o", "x.bmp"});
    EXPECT_EQ(japanese.status, 2);
    EXPECT_NE(japanese.output.find("不明なオプション '--colour'"), std::string::npos) << japanese.output;
    EXPECT_NE(japanese.output.find("使い方: mlstim-render"), std::string::npos) << japanese.output;
    const CliResult late = Render({"--colour", "3", "--lang=en"});
    EXPECT_NE(late.output.find("unknown option '--colour'"), std::string::npos) << late.output;
    const CliResult badLanguage = Render({"--lang", "fr", "-o", "x.bmp"});
    EXPECT_EQ(badLanguage.status, 2);
    // Only the refused name is looked for, so the language of this message is left open.
    EXPECT_NE(badLanguage.output.find("'fr'"), std::string::npos) << badLanguage.output;
}

TEST_F(RenderCli, HelpAndVersion)
{
    for (const std::string language : {"ja", "en"}) {
        const CliResult help = Render({"--help", "--lang", language});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find("--comparison-output"), std::string::npos);
        EXPECT_NE(help.output.find(language == "en" ? "fin angle from the main line's axis" : "主線の軸から測る"),
                  std::string::npos)
            << help.output;
    }
    const CliResult version = Render({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "mlstim-render " + std::string(ProjectVersion()) + "\n");
    EXPECT_EQ(std::count(ProjectVersion().begin(), ProjectVersion().end(), '.'), 2) << ProjectVersion();
}

TEST_F(RenderCli, UnwritableFileExitsWith3AndNamesThePath)
{
    // The parent folders do not exist, and the program is expected to fail rather than create
    // them.
    const std::string path = (folder / "no" / "such" / "folder.bmp").string();
    const CliResult run = Render({"-o", path});
    EXPECT_EQ(run.status, 3);
    const std::size_t first = run.output.find(path);
    EXPECT_NE(first, std::string::npos) << run.output;
    // Searches again from one past the first hit. If there was no hit, npos + 1 wraps to 0 and
    // this search finds nothing either, so only the check above fails.
    EXPECT_EQ(run.output.find(path, first + 1), std::string::npos) << "the path is named twice: " << run.output;
}

// Each parameter's option sets its own field and no other; the help lists it
// with the field's initial text, by the option's name and never by the
// window's field name.
TEST(RenderOptions, EveryParameterIsTheOptionOfItsField)
{
    const std::string help = RenderHelp();
    for (const Parameter& parameter : Parameters) {
        const std::string option = "--" + std::string(parameter.name);
        SCOPED_TRACE(option);
        // The value starts with a space, which has to survive both forms: the parser keeps the
        // text as given and leaves reading it as a number to later.
        for (const auto& arguments : {std::vector<std::string>{option, " 77", "-o", "x.bmp"},
                                      std::vector<std::string>{option + "= 77", "-o", "x.bmp"}}) {
            const RenderRequest request = ParseRenderArguments(arguments);
            const FieldTexts initial;
            for (const Parameter& other : Parameters) {
                // Both references point into the same table, so equal addresses mean the same
                // parameter. The conditional yields a temporary string, which the reference keeps
                // alive to the end of the loop body.
                const std::string& expected = &other == &parameter ? std::string(" 77") : initial.*other.text;
                EXPECT_EQ(request.fields.*other.text, expected) << other.name;
            }
        }
        // The leading spaces and the following " TEXT " bound the name, so an option whose name
        // merely begins with this one does not match.
        const std::size_t line = help.find("  " + option + " TEXT ");
        ASSERT_NE(line, std::string::npos);
        const std::string ending = " [" + std::string(parameter.initialText) + "]\n";
        // Takes as many characters as ending has, up to and including the line's newline. For "
        // [150]\n", 7 characters, and a newline at 100, the piece starts at 100 + 1 - 7 = 94.
        EXPECT_EQ(help.substr(help.find('\n', line) + 1 - ending.size(), ending.size()), ending);
    }
    for (const std::string language : {"ja", "en"}) {
        // Called only for its effect on the current language, which the two texts below are then
        // built in; the parsed request is dropped.
        ParseRenderArguments({"--lang", language, "-o", "x.bmp"});
        for (const std::string& text : {RenderHelp(), RenderUsage()}) {
            EXPECT_EQ(text.find("Edit"), std::string::npos) << text;
            EXPECT_EQ(text.find("SpinEdit"), std::string::npos) << text;
        }
    }
    // The language outlives the test, so it is put back for whatever runs next in this process.
    SetLanguage(Language::Japanese);
}

// Every program answers --version and --help without a display (a window
// that tried to open would end with status 1), and names an unknown option
// the same way.
TEST(ProgramOptions, EveryProgramAnswersAlike)
{
    std::vector<std::string> programs{MLSTIM_RENDER};
#ifdef MLSTIM_PROGRAMS
    // The macro stands between braces, so it has to expand to a comma-separated list of program
    // paths as string literals.
    for (const char* program : {MLSTIM_PROGRAMS})
        programs.push_back(program);
#endif
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const std::string& program : programs) {
        const std::string name = fs::path(program).filename().string();
        SCOPED_TRACE(name);
        // The child inherits the environment set above, here with the offscreen platform chosen.
        const CliResult version = RunProgram(program, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, name + " " + std::string(ProjectVersion()) + "\n");
        ::unsetenv("QT_QPA_PLATFORM");
        // Runs with neither a display nor a chosen platform, so help has to be answered before any
        // window system is needed. The offscreen setting comes back right after, for the unknown
        // option.
        const CliResult help = RunProgram(program, {"--help", "--lang", "en"});
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        EXPECT_EQ(help.status, 0) << help.output;
        // With a start position of 0, rfind can match only at the very beginning, so this means
        // "starts with".
        EXPECT_EQ(help.output.rfind("usage: " + name + " ", 0), 0u) << help.output;
        const CliResult unknown = RunProgram(program, {"--bogus", "x"});
        EXPECT_EQ(unknown.status, 2);
        EXPECT_NE(unknown.output.find(name + ": 不明なオプション '--bogus' です\n使い方: " + name + " "), std::string::npos)
            << unknown.output;
    }
}

TEST(ProgramOptions, UnknownOptionsAreQuotedAlike)
{
    SetLanguage(Language::English);
    EXPECT_EQ(UnknownOptionMessage("--colour"), "unknown option '--colour'");
    SetLanguage(Language::Japanese);
    EXPECT_EQ(UnknownOptionMessage("--colour"), "不明なオプション '--colour' です");
}

} // namespace
} // namespace mlstim
