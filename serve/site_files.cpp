/*
 * Loads the built site into memory once and answers lookups from that copy. The constructor walks
 * the folder into a map from relative path to bytes and type, hashes the inline scripts of the
 * HTML pages it kept, and builds one policy from them for the whole site. Since the policy comes
 * from the same bytes that are served, a page edited on the disk changes neither until the server
 * restarts. The lookups change nothing, and the pointers find returns stay valid as long as the
 * SiteFiles object.
 */
#include "serve/site_files.h"

#include <filesystem>
#include <set>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "files/read_file.h"
#include "language/language.h"
#include "stimulus/error.h"

namespace mlstim {

// Only the part from the last dot counts, and case matters: "app.min.js" is looked up as ".js",
// while "PAGE.HTML" and a name without a dot get the general binary type.
std::string ContentTypeOf(std::string_view name)
{
    static const std::map<std::string_view, std::string_view> types{
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".wasm", "application/wasm"}, {".svg", "image/svg+xml"},
        {".png", "image/png"}, {".csv", "text/csv; charset=utf-8"}, {".bmp", "image/bmp"},
        {".txt", "text/plain; charset=utf-8"}, {".md", "text/plain; charset=utf-8"}};
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        if (const auto found = types.find(name.substr(dot)); found != types.end())
            return std::string(found->second);
    return "application/octet-stream";
}

namespace {

// The policy's source expression of an inline script: 'sha256-BASE64'.
std::string ScriptHash(std::string_view script)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    // Base64 turns each started group of 3 bytes into 4 characters: for 32 bytes, 4 * ((32 + 2) /
    // 3) = 44, plus one for the NUL that EVP_EncodeBlock appends. The string built below relies on
    // that NUL to find its end.
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

// The hashes of a page's inline scripts: each <script> without src.
void AddInlineScripts(std::string_view html, std::set<std::string>& hashes)
{
    for (std::size_t at = html.find("<script"); at != std::string_view::npos; at = html.find("<script", at + 1)) {
        const std::size_t tagEnd = html.find('>', at);
        const std::size_t end = html.find("</script>", tagEnd);
        // A search that starts at npos finds nothing, so a missing '>' also leaves end at npos. An
        // unclosed tag ends the scan and keeps the hashes found so far.
        if (tagEnd == std::string_view::npos || end == std::string_view::npos)
            return;
        // The space before src keeps an attribute such as data-src= from counting. The hash covers
        // exactly the text between the tags, white space included, because the browser hashes the
        // same text.
        if (html.substr(at, tagEnd - at).find(" src=") == std::string_view::npos)
            hashes.insert(ScriptHash(html.substr(tagEnd + 1, end - tagEnd - 1)));
    }
}

} // namespace

SiteFiles::SiteFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error), end;
    if (error)
        throw Error(Say("サイトのフォルダー " + folder + " を読めません（scripts/web.sh --build-only で作ります）: ",
                        "cannot read the site folder " + folder + " (scripts/web.sh --build-only builds it): ")
                    + error.message());
    for (; walk != end; walk.increment(error)) {
        if (error)
            throw Error(Say("サイトのフォルダー " + folder + " を読めません: ", "cannot read the site folder " + folder + ": ")
                        + error.message());
        // Keys use forward slashes, as request paths do: "page/index.html".
        const fs::path relative = walk->path().lexically_relative(folder);
        const std::string name = relative.generic_string();
        const bool hidden = walk->path().filename().string().starts_with(".");
        // symlink_status does not follow links, so a link is neither a regular file nor a
        // directory here.
        const fs::file_type type = walk->symlink_status().type();
        // Recursion must be switched off as well as the entry skipped, or the walk would go on
        // into a hidden folder and take files whose own names have no dot. Only a top-level
        // "plans" is left out; a deeper one is kept.
        if (hidden || (walk.depth() == 0 && name == "plans")) {
            if (type == fs::file_type::directory)
                walk.disable_recursion_pending();
            continue;
        }
        if (type != fs::file_type::regular)
            continue;
        m_files.emplace(name, SiteFile{ReadWholeFile(walk->path().string()), ContentTypeOf(name)});
    }
    // A set, so a script that several pages share adds its hash to the policy once.
    std::set<std::string> hashes;
    for (const auto& [name, file] : m_files)
        if (name.ends_with(".html"))
            AddInlineScripts(file.bytes, hashes);
    m_policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
    for (const std::string& hash : hashes)
        m_policy += " " + hash;
    m_policy += "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob:; object-src 'none'; "
                "base-uri 'none'; "
                "form-action 'self'; frame-ancestors 'none'";
    if (!find("page/"))
        throw Error(Say("サイトのフォルダー " + folder + " にセッションのページ page/index.html がありません",
                        "the site folder " + folder + " has no session page page/index.html"));
}

// The path is compared with the keys as it stands, without resolving "..", so "page/../x" matches
// nothing. An empty path becomes "index.html" and "page/" becomes "page/index.html"; "page" is
// looked up unchanged, and isFolder recognises that case.
const SiteFile* SiteFiles::find(std::string_view path) const
{
    std::string name(path);
    if (name.empty() || name.ends_with("/"))
        name += "index.html";
    const auto found = m_files.find(name);
    return found == m_files.end() ? nullptr : &found->second;
}

bool SiteFiles::isFolder(std::string_view path) const
{
    return !path.empty() && !path.ends_with("/") && m_files.contains(std::string(path) + "/index.html");
}

} // namespace mlstim
