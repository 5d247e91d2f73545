#include "experiment/results_reader.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/local_time.h"
#include "experiment/participant.h"
#include "experiment/rating_scale.h"

namespace mlstim {

namespace {

std::string ComposeMessage(const std::string& file, std::int64_t line, const std::string& detail)
{
    return file + (line > 0 ? ": line " + std::to_string(line) : std::string()) + ": " + detail;
}

enum Cell : std::size_t {
    Participant,
    PlanFile,
    Seed,
    TrialNumber,
    Block,
    PlanLine,
    Label,
    Kind,
    FirstParameter,
    ComparisonSide = FirstParameter + Parameters.size(),
    Rating,
    Wording,
    Score,
    RtMs,
    Time,
    MainLengthDeg,
    CompLengthDeg,
    Withdrawn,
    CellCount,
};

template <typename Integer>
bool ParseInteger(std::string_view text, Integer& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool ParseDecimal(std::string_view text, double& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && value >= 0;
}

// Checks a record and fills the row from it.
class RowReader {
public:
    RowReader(const std::string& path)
        : m_path(path)
    {
    }

    void header(const CsvRecord& record) const
    {
        const std::vector<std::string>& columns = ResultColumns();
        for (std::size_t i = 0; i < std::max(columns.size(), record.cells.size()); ++i) {
            if (i >= record.cells.size())
                fail(record.line, "the header lacks the column '" + columns[i] + "'");
            if (i >= columns.size())
                fail(record.line, "the header has a column '" + std::string(record.cells[i]) + "' after the last one, '"
                                      + columns.back() + "'");
            if (record.cells[i] != columns[i])
                fail(record.line, "the header's column " + std::to_string(i + 1) + " is '" + std::string(record.cells[i])
                                      + "' where a results file has '" + columns[i] + "'");
        }
    }

    void row(const CsvRecord& record, ResultRow& row) const
    {
        const auto& cells = record.cells;
        if (cells.size() != CellCount)
            fail(record.line, "the row has " + std::to_string(cells.size()) + " cells, the header "
                                  + std::to_string(CellCount));
        const auto bad = [&](Cell cell, const std::string& what) {
            fail(record.line, "column '" + ResultColumns()[cell] + "': '" + std::string(cells[cell]) + "' is not " + what);
        };

        row.participant = cells[Participant];
        if (!ParticipantProblem(row.participant).empty())
            bad(Participant, "a participant ID");
        row.plan = cells[PlanFile];
        if (!ParseInteger(cells[Seed], row.seed))
            bad(Seed, "a seed");
        if (!ParseInteger(cells[TrialNumber], row.trial) || row.trial < 1)
            bad(TrialNumber, "a trial number");
        if (!ParseInteger(cells[Block], row.block) || row.block < 1)
            bad(Block, "a block number");
        if (!ParseInteger(cells[PlanLine], row.planLine) || row.planLine < 2)
            bad(PlanLine, "a line of a plan's condition");
        row.label = cells[Label];
        row.kind = cells[Kind];
        const std::optional<std::int32_t> kind = ParseFigureKind(row.kind);
        if (!kind)
            bad(Kind, "a figure kind");
        row.kindIndex = *kind;
        for (std::size_t i = 0; i < Parameters.size(); ++i)
            row.texts.*Parameters[i].text = cells[FirstParameter + i];
        if (const Parameter* parameter = ConvertParameters(row.texts, row.values))
            bad(static_cast<Cell>(FirstParameter + ParameterIndex(*parameter)), "an integer");

        const std::optional<Side> side = ParseSide(cells[ComparisonSide]);
        if (!side)
            bad(ComparisonSide, "a side, right or left");
        row.comparisonSide = *side;
        const RatingCategory* category = nullptr;
        if (ParseInteger(cells[Rating], row.rating))
            category = FindRating(row.rating);
        if (!category)
            bad(Rating, "a rating from 1 to 7");
        row.wording = cells[Wording];
        if (row.wording != category->wording)
            bad(Wording, "the wording of rating " + std::to_string(row.rating) + ", '" + std::string(category->wording) + "'");
        if (!ParseInteger(cells[Score], row.score) || row.score != category->score)
            bad(Score, "the score of rating " + std::to_string(row.rating) + ", " + std::to_string(category->score));
        if (!ParseInteger(cells[RtMs], row.rtMs) || row.rtMs < 0)
            bad(RtMs, "a response time in milliseconds");
        row.time = cells[Time];
        if (!IsLocalIsoTime(row.time))
            bad(Time, "a local time like 2026-12-15T14:03:07+09:00");
        if (!ParseDecimal(cells[MainLengthDeg], row.mainLengthDeg))
            bad(MainLengthDeg, "an angle in degrees");
        if (!ParseDecimal(cells[CompLengthDeg], row.compLengthDeg))
            bad(CompLengthDeg, "an angle in degrees");
        if (cells[Withdrawn] != "0" && cells[Withdrawn] != "1")
            bad(Withdrawn, "0 or 1");
        row.withdrawn = cells[Withdrawn] == "1";
    }

    [[noreturn]] void fail(std::int64_t line, const std::string& detail) const
    {
        throw ResultsError(m_path, line, detail);
    }

private:
    const std::string& m_path;
};

} // namespace

ResultsError::ResultsError(std::string file, std::int64_t line, std::string detail)
    : Error(ComposeMessage(file, line, detail)), m_file(std::move(file)), m_line(line), m_detail(std::move(detail))
{
}

ResultsSummary ReadResults(const std::string& path, const std::function<void(const ResultRow&, std::int64_t)>& onRow)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw ResultsError(path, 0, std::string("cannot open the results file: ") + std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
        throw ResultsError(path, 0, "this is a folder, not a results file");

    const RowReader reader(path);
    ResultsSummary summary;
    bool headerSeen = false;
    ResultRow row;
    CsvReader csv(CsvReader::Tail::Report, [&](const CsvRecord& record) {
        if (!headerSeen) {
            reader.header(record);
            headerSeen = true;
            return;
        }
        reader.row(record, row);
        ++summary.rows;
        onRow(row, record.line);
    });

    constexpr std::size_t BlockSize = 1 << 20;
    const std::unique_ptr<char[]> block(new char[BlockSize]);
    for (;;) {
        const ssize_t count = ::read(fd, block.get(), BlockSize);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            throw ResultsError(path, 0, std::string("cannot read the results file: ") + std::strerror(error));
        }
        if (count == 0)
            break;
        if (const auto error = csv.feed({block.get(), static_cast<std::size_t>(count)}))
            reader.fail(error->line, error->message);
    }
    if (const auto error = csv.finish(&summary.tornTail))
        reader.fail(error->line, error->message);
    if (!headerSeen)
        throw ResultsError(path, 0,
                           summary.tornTail ? "the file holds only a torn header line" : "the file is empty: a results file starts with its header");
    return summary;
}

void EffectiveRatings::add(const ResultRow& row, const std::string& file, std::int64_t line)
{
    std::vector<ResultRow>& standing = m_byTrial[row.trial];
    if (!row.withdrawn) {
        standing.push_back(row);
        return;
    }
    if (standing.empty())
        throw ResultsError(file, line,
                           "the row withdraws a rating of trial " + std::to_string(row.trial) + ", which has none standing");
    standing.pop_back();
}

const ResultRow* EffectiveRatings::rating(std::int32_t trial) const
{
    const auto found = m_byTrial.find(trial);
    return found == m_byTrial.end() || found->second.empty() ? nullptr : &found->second.back();
}

std::map<std::int32_t, ResultRow> EffectiveRatings::ratings() const
{
    std::map<std::int32_t, ResultRow> standing;
    for (const auto& [trial, rows] : m_byTrial) {
        if (!rows.empty())
            standing.emplace(trial, rows.back());
    }
    return standing;
}

std::size_t EffectiveRatings::count() const
{
    std::size_t count = 0;
    for (const auto& [trial, rows] : m_byTrial)
        count += rows.empty() ? 0 : 1;
    return count;
}

} // namespace mlstim
