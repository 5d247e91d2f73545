#pragma once

#include <string>
#include <string_view>

namespace mlstim {

// The longest participant ID; it becomes part of two file names.
inline constexpr std::size_t MaxParticipantLength = 64;

// Why a participant ID cannot be used, or "" when it can: it must be 1 to
// MaxParticipantLength ASCII letters, digits, '-' and '_', so that it can
// never name a folder, climb out of one ("..") or be read differently on
// another system.
std::string ParticipantProblem(std::string_view participant);

// Raises Error with ParticipantProblem's message for a bad ID.
void CheckParticipant(std::string_view participant);

// The results and sidecar file names of a participant's session with a
// plan: "P01.fin-angle.csv" and "P01.fin-angle.json" for participant P01 and
// plan file fin-angle.csv. An ID holds no '.', so the name splits back
// unambiguously.
std::string ResultsFileName(std::string_view participant, std::string_view planPath);
std::string SidecarFileName(std::string_view participant, std::string_view planPath);

} // namespace mlstim
