/*
 * Makes, stores and compares the two tokens of a study's links. StudyTokens reads them from the
 * results folder, or draws both with RandomToken and writes them before returning, so no link is
 * given out that a restart would lose.
 */
#include "serve/tokens.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <span>

#include "files/file_write.h"
#include "files/read_file.h"
#include "language/language.h"
#include "stimulus/error.h"

namespace mlstim {

namespace {

constexpr std::size_t TokenDigits = 32;

std::string RandomToken()
{
    std::uint8_t bytes[TokenDigits / 2];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked, so the loop goes on until all 16 are filled.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0)
            throw Error(Say("乱数を得られません", "cannot get random bytes"));
        got += static_cast<std::size_t>(n);
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string token;
    for (const std::uint8_t byte : bytes) {
        // The high half comes first: 0xa7 becomes "a7", and 16 bytes make 32 digits.
        token += Hex[byte >> 4];
        token += Hex[byte & 15];
    }
    return token;
}

bool IsToken(std::string_view text)
{
    return text.size() == TokenDigits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

Tokens StudyTokens(const std::string& resultsDir)
{
    const std::string path = resultsDir + "/.mlstim-serve-tokens";
    if (const std::optional<std::string> text = ReadWholeFileIfAny(path)) {
        // Two lines: the participants' token, then the researcher's.
        const std::size_t first = text->find('\n');
        if (first != std::string::npos) {
            // The whole file must be 66 bytes: two tokens of 32 and a byte after each. Any other
            // content raises an error and is not replaced, since new tokens would end the links
            // already given out.
            Tokens tokens{text->substr(0, first), text->substr(first + 1, TokenDigits)};
            if (IsToken(tokens.participants) && IsToken(tokens.results) && text->size() == 2 * TokenDigits + 2)
                return tokens;
        }
        throw Error(Say(path + " はこのサーバーの鍵のファイルではありません。消すと新しい鍵（新しいリンク）を作ります",
                        path + " is not this server's file of tokens; removing it makes new tokens (new links)"));
    }
    Tokens tokens{RandomToken(), RandomToken()};
    const std::string text = tokens.participants + "\n" + tokens.results + "\n";
    // The file is the links' secret: only its owner may read it.
    const mode_t mask = ::umask(077);
    try {
        WriteFileSafely(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (...) {
        ::umask(mask);
        throw;
    }
    ::umask(mask);
    return tokens;
}

bool SameToken(std::string_view given, std::string_view expected)
{
    // The lengths must be compared first, because CRYPTO_memcmp reads expected.size() bytes from
    // both.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

} // namespace mlstim
