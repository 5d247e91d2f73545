#pragma once

#include <string>
#include <string_view>

namespace mlstim {

// The two secrets of a study's links: the participants' and the
// researcher's, each 128 random bits as 32 lower-case hex digits.
struct Tokens {
    std::string participants;
    std::string results;
};

// The study's tokens, kept in the results folder (.mlstim-serve-tokens,
// readable by its owner only) so that the links survive a restart; made
// and written there the first time. Raises Error when they can be neither
// read nor written.
Tokens StudyTokens(const std::string& resultsDir);

// Whether a request's token is the expected one, compared in a time that
// does not depend on where they differ.
bool SameToken(std::string_view given, std::string_view expected);

} // namespace mlstim
