// SHA-256 in the browser's module, which has no OpenSSL: noble-hashes's
// sha256 (npm @noble/hashes, audited and maintained), which the module's
// JavaScript imports (sha256_import.js). The browser's own digest
// (crypto.subtle) answers only asynchronously, and a plan's digest is
// needed at once. The tests compare the module's digests with the native
// build's for the same bytes (web/tests/pixels.test.mjs).
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "files/sha256.h"

namespace {

// Writes the 64 hexadecimal digits of the digest of length bytes at bytes
// into hex.
EM_JS(void, DigestInto, (const std::uint8_t* bytes, std::size_t length, char* hex), {
    const digest = nobleSha256(HEAPU8.subarray(bytes, bytes + length));
    for (let i = 0; i < digest.length; ++i) {
        const digits = digest[i].toString(16).padStart(2, "0");
        HEAPU8[hex + 2 * i] = digits.charCodeAt(0);
        HEAPU8[hex + 2 * i + 1] = digits.charCodeAt(1);
    }
});

} // namespace

namespace mlstim {

std::string Sha256Hex(std::span<const std::uint8_t> bytes)
{
    std::string hex(64, '0');
    DigestInto(bytes.data(), bytes.size(), hex.data());
    return hex;
}

std::string Sha256Hex(std::string_view bytes)
{
    return Sha256Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

} // namespace mlstim
