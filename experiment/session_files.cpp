#include "experiment/session_files.h"

namespace mlstim {

std::vector<SidecarTrial> RecordTrials(const Plan&, const std::vector<Trial>&) { return {}; }
std::vector<Trial> RecordedTrials(const Plan&, const SessionRecord&) { return {}; }
std::string DefaultOutputDir(const std::string& planPath) { return planPath; }
OpenSession StartSession(const Plan&, const SessionRequest&) { throw SessionRefused("not yet"); }
void FinishSession(OpenSession&) {}

} // namespace mlstim
