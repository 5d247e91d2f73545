#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mlstim {

// A file the server hands out as it is.
struct SiteFile {
    std::string bytes;
    std::string contentType;
};

// The browser edition's built site (scripts/web.sh's build-web/site), read
// whole when the server starts: only these files are ever served, by their
// paths relative to the site ("page/index.html"), so no request reaches any
// other file. Links and hidden files in the site are left out, and so is
// its plans/ folder (the study's plans come from --plans). Raises Error when
// the folder cannot be read or holds no session page.
class SiteFiles {
public:
    explicit SiteFiles(const std::string& folder);

    // The file at a path below the site, or null; a path naming a folder
    // ("page/" or "page") finds its index.html.
    const SiteFile* find(std::string_view path) const;
    // Whether the path names a folder of the site without its final slash.
    bool isFolder(std::string_view path) const;

    // The content security policy of the site's pages: only the site's own
    // scripts (its files, and the inline scripts its pages hold, such as an
    // import map, each by its SHA-256) and WebAssembly; styles may be inline,
    // as jsPsych's plugins write them.
    const std::string& policy() const { return m_policy; }

private:
    std::map<std::string, SiteFile, std::less<>> m_files;
    std::string m_policy;
};

// The Content-Type for a file name's extension.
std::string ContentTypeOf(std::string_view name);

} // namespace mlstim
