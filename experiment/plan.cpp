#include "experiment/plan.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "experiment/csv.h"
#include "files/read_file.h"
#include "files/sha256.h"
#include "stimulus/canvas.h"
#include "stimulus/str_to_int.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {

namespace {

std::string ComposeMessage(const std::string& file, std::int64_t line, const std::string& column,
                           const std::string& detail)
{
    std::string message = file;
    if (line > 0)
        message += ": line " + std::to_string(line);
    // A column is named as the header names it, or by its position (from 1)
    // where the header has no name for it.
    if (!column.empty()) {
        const bool position = column.find_first_not_of("0123456789") == std::string::npos;
        message += std::string(line > 0 ? ", " : ": ") + "column " + (position ? column : "'" + column + "'");
    }
    return message + ": " + detail;
}

// The plan's own columns besides the parameters.
enum class Column { Parameter, Kind, Repeats, Label };

struct HeaderColumn {
    Column role;
    const Parameter* parameter; // for Column::Parameter
    std::string name;
};

std::string KnownColumns()
{
    std::string names = "kind, repeats, label";
    for (const Parameter& parameter : Parameters)
        names += ", " + std::string(parameter.name);
    return names;
}

std::string Quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// Reads the plan record by record; the first fault raises PlanError.
class PlanBuilder {
public:
    explicit PlanBuilder(const std::string& path)
        : m_path(path)
    {
    }

    void add(const CsvRecord& record)
    {
        for (std::size_t i = 0; i < record.cells.size(); ++i)
            checkText(record, i);
        if (m_header.empty())
            readHeader(record);
        else
            readRow(record);
    }

    std::vector<HeaderColumn> takeHeader() { return std::move(m_header); }
    std::vector<PlanRow> takeRows() { return std::move(m_rows); }
    bool hasHeader() const { return !m_header.empty(); }
    bool hasRows() const { return !m_rows.empty(); }

    [[noreturn]] void fail(std::int64_t line, std::string column, std::string detail) const
    {
        throw PlanError(m_path, line, std::move(column), std::move(detail));
    }

private:
    std::string columnName(std::size_t index) const
    {
        if (index < m_header.size())
            return m_header[index].name;
        return std::to_string(index + 1);
    }

    void checkText(const CsvRecord& record, std::size_t index) const
    {
        const std::string_view cell = record.cells[index];
        const std::string column = m_header.empty() ? std::to_string(index + 1) : columnName(index);
        if (!IsValidUtf8(cell))
            fail(record.line, column, "the cell is not valid UTF-8 text; save the plan as UTF-8");
        if (cell.find('\0') != std::string::npos)
            fail(record.line, column, "the cell holds a NUL character");
        // Each rating is one line of the results file, which carries the
        // label and the texts: a line break in any cell is refused here.
        if (cell.find_first_of("\r\n") != std::string::npos)
            fail(record.line, column, "the cell holds a line break; a cell of a plan stays on one line");
    }

    void readHeader(const CsvRecord& record)
    {
        for (std::size_t i = 0; i < record.cells.size(); ++i) {
            const std::string name(record.cells[i]);
            const std::string column = name.empty() ? std::to_string(i + 1) : name;
            HeaderColumn header{Column::Parameter, nullptr, name};
            if (name == "kind")
                header.role = Column::Kind;
            else if (name == "repeats")
                header.role = Column::Repeats;
            else if (name == "label")
                header.role = Column::Label;
            else if ((header.parameter = FindParameter(name)) == nullptr)
                fail(record.line, column,
                     name.empty() ? "the header names no column here; the columns are " + KnownColumns()
                                  : "unknown column " + Quoted(name) + "; the columns are " + KnownColumns());
            for (const HeaderColumn& earlier : m_header) {
                if (earlier.name == name)
                    fail(record.line, column, "the column " + Quoted(name) + " appears twice");
            }
            m_header.push_back(std::move(header));
        }
    }

    void readRow(const CsvRecord& record)
    {
        if (record.cells.size() != m_header.size()) {
            // The first cell missing, or the first one too many.
            const std::size_t first = std::min(record.cells.size(), m_header.size());
            fail(record.line, columnName(first),
                 "the row has " + std::to_string(record.cells.size()) + " cells, the header "
                     + std::to_string(m_header.size()));
        }

        PlanRow row;
        row.line = record.line;
        row.kindText = FigureKindText(FigureKind::InwardOnly);
        for (std::size_t i = 0; i < m_header.size(); ++i) {
            const HeaderColumn& column = m_header[i];
            const std::string_view cell = record.cells[i];
            switch (column.role) {
            case Column::Parameter:
                row.texts.*column.parameter->text = cell;
                break;
            case Column::Kind: {
                const std::optional<std::int32_t> kind = ParseFigureKind(cell);
                // Any other index would draw an empty test figure, which no
                // experiment wants: in a file it is a typo.
                if (!kind || *kind < FigureKind::InwardOnly || *kind > FigureKind::Brentano)
                    fail(row.line, column.name,
                         Quoted(cell) + " is not a figure kind: 0 or inward, 1 or outward, 2 or stacked, 3 or brentano");
                row.kindText = cell;
                row.kind = *kind;
                break;
            }
            case Column::Repeats: {
                const std::optional<std::int32_t> repeats = TryStrToInt(cell);
                if (!repeats || *repeats < 1 || *repeats > MaxRepeats)
                    fail(row.line, column.name,
                         Quoted(cell) + " is not a number of repeats from 1 to " + std::to_string(MaxRepeats));
                row.repeats = *repeats;
                break;
            }
            case Column::Label:
                row.label = cell;
                break;
            }
        }

        if (const Parameter* bad = ConvertParameters(row.texts, row.values)) {
            try {
                StrToInt(row.texts.*bad->text);
            } catch (const EConvertError& error) {
                fail(row.line, std::string(bad->name), error.what());
            }
        }

        m_trials += row.repeats;
        if (m_trials > MaxPlanTrials)
            fail(row.line, "repeats",
                 "the plan makes more than " + std::to_string(MaxPlanTrials) + " trials by this row");

        // The drawing must not be able to fail in a session: draw the row
        // once now, exactly as a trial will.
        try {
            DrawTestStimulus(m_image1, m_image2, row.texts, row.kind);
        } catch (const Error& error) {
            fail(row.line, {}, std::string("the condition cannot be drawn: ") + error.what());
        }
        m_rows.push_back(std::move(row));
    }

    std::string m_path;
    std::vector<HeaderColumn> m_header;
    std::vector<PlanRow> m_rows;
    std::int64_t m_trials = 0;
    Canvas m_image1;
    Canvas m_image2;
};

} // namespace

PlanError::PlanError(std::string file, std::int64_t line, std::string column, std::string detail)
    : Error(ComposeMessage(file, line, column, detail)),
      m_file(std::move(file)),
      m_line(line),
      m_column(std::move(column)),
      m_detail(std::move(detail))
{
}

std::size_t ParameterIndex(const Parameter& parameter)
{
    return static_cast<std::size_t>(&parameter - Parameters.data());
}

const Parameter* ConvertParameters(const FieldTexts& texts, ParameterValues& values)
{
    for (std::size_t i = 0; i < Parameters.size(); ++i) {
        const std::optional<std::int32_t> value = TryStrToInt(texts.*Parameters[i].text);
        if (!value)
            return &Parameters[i];
        values[i] = *value;
    }
    return nullptr;
}

std::int64_t Plan::trialCount() const
{
    std::int64_t count = 0;
    for (const PlanRow& row : rows)
        count += row.repeats;
    return count;
}

Plan ParsePlan(std::string_view bytes, const std::string& path)
{
    PlanBuilder builder(path);
    CsvReader reader(CsvReader::Tail::Accept, [&](const CsvRecord& record) { builder.add(record); });
    std::optional<CsvSyntaxError> error = reader.feed(bytes);
    if (!error)
        error = reader.finish();
    if (error)
        builder.fail(error->line, {}, error->message);
    if (!builder.hasHeader())
        builder.fail(0, {}, "the plan is empty: it needs a header row naming its columns and a row per condition");
    if (!builder.hasRows())
        builder.fail(1, {}, "the plan has a header but no condition");

    Plan plan;
    plan.path = path;
    plan.fileName = FileNameOf(path);
    plan.sha256 = Sha256Hex(bytes);
    for (HeaderColumn& column : builder.takeHeader())
        plan.columns.push_back(std::move(column.name));
    plan.rows = builder.takeRows();
    return plan;
}

Plan ReadPlan(const std::string& path)
{
    std::string bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const FileError& error) {
        throw PlanError(path, 0, {}, error.reason());
    }
    return ParsePlan(bytes, path);
}

std::string FileNameOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FileStemOf(std::string_view path)
{
    std::string name = FileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

} // namespace mlstim
