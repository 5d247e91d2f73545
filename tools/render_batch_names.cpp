/*
 * Works out, before anything is drawn, which files a batch will write and under which names. The
 * pattern is split once into literal pieces and placeholders, then filled in from each plan row;
 * comparison names are derived from the row's own name. The resulting names are checked one by one
 * and against all earlier names of the plan, so a single bad name stops the whole batch. For
 * method rows the session's run classes supply the comparison lengths.
 */
#include "tools/render_batch_names.h"

#include <algorithm>
#include <map>

#include "experiment/run/adjustment_run.h"
#include "experiment/run/limits_run.h"
#include "experiment/run/staircase_run.h"
#include "language/language.h"
#include "stimulus/parameters.h"
#include "tools/render_options.h"

namespace mlstim {

namespace {

// One piece of a pattern: literal text, or a placeholder's name.
struct Piece {
    // When true, text is the placeholder's name without its braces; otherwise it is copied as it
    // stands.
    bool placeholder;
    std::string text;
};

bool IsPlaceholder(const std::string& name)
{
    // Expand needs a branch for each special name accepted here: its last branch uses
    // FindParameter's result without checking it.
    return name == "line" || name == "kind" || name == "label" || name == "repeats" || FindParameter(name);
}

std::vector<Piece> SplitPattern(const std::string& pattern)
{
    std::vector<Piece> pieces;
    // The first character not yet consumed. In "a{line}.png" the braces are at 1 and 6: "a" and
    // the placeholder "line" are stored, at becomes 7, and ".png" follows as the last literal.
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find_first_of("{}", at);
        if (open == std::string::npos) {
            pieces.push_back({false, pattern.substr(at)});
            break;
        }
        if (pattern[open] == '}')
            throw UsageError("--name: " + Say("'" + pattern + "' に '{' のない '}' があります",
                                              "a '}' without its '{' in '" + pattern + "'"));
        // Looking for either brace makes a second '{' before the '}' an error, so "{a{line}" is
        // refused. There is no escape for a literal brace.
        const std::size_t close = pattern.find_first_of("{}", open + 1);
        if (close == std::string::npos || pattern[close] == '{')
            throw UsageError("--name: " + Say("'" + pattern + "' に '}' のない '{' があります",
                                              "a '{' without its '}' in '" + pattern + "'"));
        const std::string name = pattern.substr(open + 1, close - open - 1);
        if (!IsPlaceholder(name))
            throw UsageError("--name: " + Say("{" + name + "} は計画の列でも {line} でもありません",
                                              "{" + name + "} is neither a plan column nor {line}"));
        if (open > at)
            pieces.push_back({false, pattern.substr(at, open - at)});
        pieces.push_back({true, name});
        at = close + 1;
    }
    return pieces;
}

std::string Expand(const std::vector<Piece>& pieces, const PlanRow& row)
{
    // Plan texts go in unchanged, so a '/' in a label reaches the name and is caught by Fault
    // afterwards.
    std::string name;
    for (const Piece& piece : pieces) {
        if (!piece.placeholder)
            name += piece.text;
        else if (piece.text == "line")
            name += std::to_string(row.line);
        else if (piece.text == "kind")
            name += FigureKindText(row.kind);
        else if (piece.text == "label")
            name += row.label;
        else if (piece.text == "repeats")
            name += std::to_string(row.repeats);
        else
            name += row.texts.*FindParameter(piece.text)->text;
    }
    return name;
}

// "a.png" -> "a-comparison.png", or with a length "a-comparison-110.png";
// a name without an extension gets the suffix at its end.
std::string ComparisonName(const std::string& name, std::optional<std::int32_t> length)
{
    const std::string suffix = "-comparison" + (length ? "-" + std::to_string(*length) : std::string());
    // The last dot counts: "a.b.png" becomes "a.b-comparison.png", which keeps the extension the
    // image format may be chosen from. A dot in first place starts no extension, so ".png" becomes
    // ".png-comparison".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Why the name cannot be a file directly inside the output folder, or "".
std::string Fault(const std::string& name)
{
    const std::string named = Say("ファイル名 '", "the file name '") + name + "'";
    if (name.empty())
        return named + Say(" は空です", " is empty");
    // The explicit length 3 keeps the NUL in the set; as a plain C string the list would end
    // before it.
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return named
               + Say(" はパスの区切りか NUL を含み、出力フォルダの外に出ます",
                     " holds a path separator or a NUL and would leave the output folder");
    if (name == "." || name == "..")
        return named + Say(" は出力フォルダの外に出ます", " would leave the output folder");
    if (name == ManifestName)
        return named + Say(" はマニフェストの名前です", " is the manifest's name");
    return "";
}

} // namespace

std::vector<std::int32_t> ShownComparisonLengths(const PlanRow& row)
{
    std::vector<std::int32_t> lengths;
    switch (row.method) {
    case Method::Rating:
        break;
    case Method::Constant:
        lengths = row.settings.compLengths;
        break;
    case Method::Adjustment:
        // Odd repeats start above the main line, even ones below.
        lengths = {AdjustmentRun(row.settings, row.mainLength(), 1).length(),
                   AdjustmentRun(row.settings, row.mainLength(), 2).length()};
        break;
    case Method::Limits:
        // Repeats 1 and 2 stand for the two directions of a series, as in the adjustment case.
        lengths = {LimitsRun(row.settings, 1).length(), LimitsRun(row.settings, 2).length()};
        break;
    case Method::Staircase: {
        const StaircaseRun run(row.settings, row.mainLength());
        lengths = {run.start(1), run.start(2)};
        break;
    }
    }
    // Keeps the first of equal lengths, in order: 110, 90, 110 gives 110, 90. A repeated length
    // would give two files the same name, which NameBatchFiles refuses.
    std::vector<std::int32_t> unique;
    for (const std::int32_t length : lengths) {
        if (std::find(unique.begin(), unique.end(), length) == unique.end())
            unique.push_back(length);
    }
    return unique;
}

std::vector<BatchFile> NameBatchFiles(const Plan& plan, const std::string& pattern, bool withComparison)
{
    // Done before the rows are visited, so a bad pattern is reported ahead of a bad name, even for
    // a plan without rows.
    const std::vector<Piece> pieces = SplitPattern(pattern);
    std::vector<BatchFile> files;
    // Spans the whole plan and holds comparison names too: with "{label}.png", the comparison of a
    // rating row labelled "a" clashes with the test stimulus of a row labelled "a-comparison".
    std::map<std::string, std::int64_t> lineOfName;
    for (std::size_t index = 0; index < plan.rows.size(); ++index) {
        const PlanRow& row = plan.rows[index];
        const std::string name = Expand(pieces, row);
        std::vector<BatchFile> rowFiles{{index, false, name}};
        if (withComparison && row.method == Method::Rating)
            rowFiles.push_back({index, true, ComparisonName(name, std::nullopt)});
        else if (withComparison) {
            // The length in the name keeps one row's comparisons apart, and stored in the entry it
            // tells the drawing code which length to use.
            for (const std::int32_t length : ShownComparisonLengths(row))
                rowFiles.push_back({index, true, ComparisonName(name, length), length});
        }
        for (BatchFile& file : rowFiles) {
            const std::string line = std::to_string(row.line);
            const std::string where = plan.path + Say(": " + line + " 行目: ", ": line " + line + ": ");
            if (const std::string fault = Fault(file.name); !fault.empty())
                throw BatchNameError(where + fault);
            // emplace leaves an existing entry alone, so on a clash earlier->second is the line
            // that took the name first. That can be the same row's line.
            const auto [earlier, isNew] = lineOfName.emplace(file.name, row.line);
            if (!isNew) {
                const std::string first = std::to_string(earlier->second);
                throw BatchNameError(where
                                     + Say("ファイル名 '" + file.name + "' は " + first + " 行目のものと同じです",
                                           "the file name '" + file.name + "' is already that of line " + first));
            }
            files.push_back(std::move(file));
        }
    }
    return files;
}

} // namespace mlstim
