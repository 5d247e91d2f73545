/*
 * Hashes bytes with OpenSSL's one-call digest and spells the result in hexadecimal; the text
 * overload views its characters as bytes and takes the same path.
 */
#include "files/sha256.h"

#include <array>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace mlstim {

std::string Sha256Hex(std::span<const std::uint8_t> bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xAF gives indexes 10 and 15, so "af".
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 15];
    }
    return text;
}

std::string Sha256Hex(std::string_view bytes)
{
    return Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace mlstim
