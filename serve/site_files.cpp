#include "serve/site_files.h"

#include <filesystem>

#include "files/read_file.h"
#include "language/language.h"
#include "stimulus/error.h"

namespace mlstim {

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
        const fs::path relative = walk->path().lexically_relative(folder);
        const std::string name = relative.generic_string();
        const bool hidden = walk->path().filename().string().starts_with(".");
        const fs::file_type type = walk->symlink_status().type();
        if (hidden || (walk.depth() == 0 && name == "plans")) {
            if (type == fs::file_type::directory)
                walk.disable_recursion_pending();
            continue;
        }
        if (type != fs::file_type::regular)
            continue;
        m_files.emplace(name, SiteFile{ReadWholeFile(walk->path().string()), ContentTypeOf(name)});
    }
    if (!find("page/"))
        throw Error(Say("サイトのフォルダー " + folder + " にセッションのページ page/index.html がありません",
                        "the site folder " + folder + " has no session page page/index.html"));
}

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
