#include "experiment/csv.h"

namespace mlstim {

struct CsvReader::State {};

CsvReader::CsvReader(Tail, Callback) : m_state(new State) {}
CsvReader::~CsvReader() { delete m_state; }
std::optional<CsvSyntaxError> CsvReader::feed(std::string_view) { return CsvSyntaxError{0, "not yet"}; }
std::optional<CsvSyntaxError> CsvReader::finish(std::optional<CsvTail>*) { return CsvSyntaxError{0, "not yet"}; }
std::optional<CsvSyntaxError> CsvReader::feedLine(std::string_view) { return std::nullopt; }
void AppendCsvCell(std::string& line, std::string_view cell) { line += cell; }
bool IsValidUtf8(std::string_view) { return true; }

} // namespace mlstim
