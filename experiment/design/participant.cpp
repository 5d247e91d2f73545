/*
 * Checks participant IDs and builds the two file names of a session from the ID and the plan's
 * stem. CheckParticipant throws the text that ParticipantProblem returns, so both apply the same
 * rules.
 */
#include "experiment/design/participant.h"

#include "language/language.h"
#include "experiment/design/plan.h"
#include "stimulus/error.h"

namespace mlstim {

namespace {

// Written as ASCII ranges instead of isalnum, whose answer can change with the locale.
bool IsIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string ParticipantProblem(std::string_view participant)
{
    if (participant.empty())
        return Say("参加者IDが空です", "the participant ID is empty");
    if (participant.size() > MaxParticipantLength)
        return Say("参加者IDが " + std::to_string(MaxParticipantLength) + " 文字より長いです",
                   "the participant ID is longer than " + std::to_string(MaxParticipantLength) + " characters");
    for (const char c : participant) {
        if (!IsIdCharacter(c))
            return Say("参加者ID '" + std::string(participant)
                           + "' に使えるのは英字 A-Z と a-z、数字、'-' と '_' だけです",
                       "the participant ID '" + std::string(participant)
                           + "' may hold only letters A-Z and a-z, digits, '-' and '_'");
    }
    return {};
}

void CheckParticipant(std::string_view participant)
{
    if (std::string problem = ParticipantProblem(participant); !problem.empty())
        throw Error(problem);
}

// The ID is inserted as it stands, so it has to have passed CheckParticipant first. P01 and
// plans/fin-angle.csv give P01.fin-angle.csv.
std::string ResultsFileName(std::string_view participant, std::string_view planPath)
{
    return std::string(participant) + "." + FileStemOf(planPath) + ".csv";
}

std::string SidecarFileName(std::string_view participant, std::string_view planPath)
{
    return std::string(participant) + "." + FileStemOf(planPath) + ".json";
}

} // namespace mlstim
