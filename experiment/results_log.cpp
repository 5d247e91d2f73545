#include "experiment/results_log.h"

namespace mlstim {

ResultsLog ResultsLog::Create(const std::string& path) { throw ResultsWriteError(path); }
ResultsLog ResultsLog::Append(const std::string& path, std::optional<std::uint64_t>) { throw ResultsWriteError(path); }
ResultsLog::ResultsLog(std::string path, int fd, std::uint64_t size) : m_path(std::move(path)), m_fd(fd), m_size(size) {}
ResultsLog::ResultsLog(ResultsLog&& other) noexcept = default;
ResultsLog& ResultsLog::operator=(ResultsLog&& other) noexcept = default;
ResultsLog::~ResultsLog() = default;
void ResultsLog::append(const ResultRow&) {}
void ResultsLog::appendLine(std::string_view) {}

} // namespace mlstim
