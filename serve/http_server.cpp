#include "serve/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "experiment/records/sidecar.h"
#include "files/read_file.h"
#include "serve/analysis_run.h"
#include "serve/site_files.h"
#include "serve/study.h"
#include "serve/tokens.h"
#include "serve/zip_archive.h"
#include "stimulus/error.h"

namespace mlstim {

namespace {

using Json = nlohmann::json;

// No request a page sends comes near this: a journal line is a few hundred
// bytes, a sidecar of the largest plan a few hundred kilobytes.
constexpr std::size_t MaxBody = 1024 * 1024;

// The analysis report may use only its own styles and images; the site's
// pages, only its own scripts (SiteFiles::policy).
constexpr const char* ReportPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; "
                                     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A name of a file or folder the researcher's page may ask for.
bool PlainName(std::string_view name)
{
    return !name.empty() && name.size() <= 200 && name[0] != '.'
        && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")
               == std::string_view::npos;
}

// A download's header: the name as it is (RFC 6266 and 5987), and for
// older browsers with every byte outside plain ASCII as '_'.
std::string Attachment(std::string_view name)
{
    std::string plain;
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool safe = std::isalnum(byte) || c == '.' || c == '-' || c == '_';
        plain += byte < 0x80 && byte >= 0x20 && c != '"' && c != '\\' ? c : '_';
        if (safe) {
            encoded += c;
        } else {
            static constexpr char Hex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 15];
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void NotFound(httplib::Response& response)
{
    response.status = 404;
    response.set_content("Not Found\n", "text/plain; charset=utf-8");
}

void SendJson(httplib::Response& response, int status, const Json& body)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    // A message may quote what a request gave, bytes that are not UTF-8
    // among it.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& message)
{
    SendJson(response, status, Json{{"error", message}});
}

class Routes {
public:
    Routes(const ServeOptions& options, Study& study, const SiteFiles& site, const Tokens& tokens)
        : m_options(options), m_study(study), m_site(site), m_tokens(tokens)
    {
    }

    void handle(const httplib::Request& request, httplib::Response& response, bool post)
    {
        response.set_header("Content-Security-Policy", m_site.policy());
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        // "/p/TOKEN/rest" or "/r/TOKEN/rest"; anything else is not here.
        const std::string& path = request.path;
        if (path.size() < 3 || path[0] != '/' || (path[1] != 'p' && path[1] != 'r') || path[2] != '/')
            return NotFound(response);
        const std::size_t tokenEnd = path.find('/', 3);
        const std::string_view token = std::string_view(path).substr(3, tokenEnd == std::string::npos ? std::string::npos : tokenEnd - 3);
        const bool participants = path[1] == 'p';
        if (!SameToken(token, participants ? m_tokens.participants : m_tokens.results))
            return NotFound(response);
        const std::string base = path.substr(0, 3 + token.size()) + "/";
        if (tokenEnd == std::string::npos)
            return response.set_redirect(base + (participants ? "page/" : "") + Query(request));
        const std::string rest = path.substr(tokenEnd + 1);

        Json body;
        if (post)
            body = Json::parse(request.body, nullptr, false);
        std::string lang = request.get_param_value("lang");
        if (body.is_object() && body.contains("lang") && body["lang"].is_string())
            lang = body["lang"].get<std::string>();
        const LanguageScope language(ParseLanguage(lang).value_or(m_options.language));
        if (post && !body.is_object())
            return SendError(response, 400, Say("要求の本文が JSON のオブジェクトではありません。", "The request's body is not a JSON object."));
        try {
            if (participants)
                participant(request, response, rest, body, post);
            else
                researcher(request, response, rest, post);
        } catch (const StudyRefusal& refusal) {
            SendError(response, refusal.status(), refusal.message());
        } catch (const Error& error) {
            SendError(response, 500, error.message());
        } catch (const Json::exception&) {
            SendError(response, 400, Say("要求の本文に足りない項目があります。", "The request's body lacks a field."));
        }
    }

private:
    static std::string Query(const httplib::Request& request)
    {
        const std::size_t at = request.target.find('?');
        return at == std::string::npos ? "" : request.target.substr(at);
    }

    void site(const httplib::Request& request, httplib::Response& response, const std::string& path)
    {
        if (m_site.isFolder(path)) {
            const std::size_t slash = request.path.rfind('/');
            return response.set_redirect(request.path.substr(slash + 1) + "/" + Query(request));
        }
        const SiteFile* file = m_site.find(path);
        if (!file)
            return NotFound(response);
        response.set_content(file->bytes, file->contentType);
    }

    void participant(const httplib::Request& request, httplib::Response& response, const std::string& rest,
                     const Json& body, bool post)
    {
        // The participants' link opens the session page with its options.
        if (!post && rest.empty())
            return response.set_redirect("page/" + Query(request));
        if (!post) {
            if (rest == "api/study") {
                return SendJson(response, 200,
                                Json{{"server", "mlstim-serve"}, {"version", std::string(ProgramVersion)},
                                     {"plans", m_study.planNames()}, {"assignIds", m_options.assignIds}});
            }
            if (rest == "api/session") {
                const StoredSession stored = m_study.stored(request.get_param_value("participant"), request.get_param_value("plan"));
                return SendJson(response, 200,
                                Json{{"sidecar", stored.sidecar ? Json(*stored.sidecar) : Json(nullptr)},
                                     {"journal", stored.journal ? Json(*stored.journal) : Json(nullptr)},
                                     {"finished", stored.finished},
                                     {"stored", stored.lines}});
            }
            if (rest.starts_with("plans/")) {
                const std::string* plan = m_study.planBytes(rest.substr(6));
                if (!plan)
                    return NotFound(response);
                response.set_header("Cache-Control", "no-store");
                return response.set_content(*plan, "text/csv; charset=utf-8");
            }
            if (rest.starts_with("api/") || rest.starts_with("results/"))
                return NotFound(response);
            return site(request, response, rest);
        }
        const auto text = [&](const char* key) { return body.at(key).get<std::string>(); };
        if (rest == "api/participant") {
            if (!m_options.assignIds)
                return NotFound(response);
            return SendJson(response, 200, Json{{"participant", m_study.assignParticipant()}});
        }
        if (rest == "api/session")
            return SendJson(response, 200,
                            Json{{"stored", m_study.open(text("participant"), text("plan"), text("client"), text("sidecar"))}});
        if (rest == "api/line")
            return SendJson(response, 200,
                            Json{{"stored", m_study.line(text("participant"), text("plan"), text("client"),
                                                         body.at("place").get<std::int64_t>(), text("line"))}});
        if (rest == "api/finish") {
            m_study.finish(text("participant"), text("plan"), text("client"), text("sidecar"));
            return SendJson(response, 200, Json{{"finished", true}});
        }
        if (rest == "api/release") {
            // A page that goes sends the lines it has not heard stored, in
            // order from their place: a tab closed right after a rating
            // leaves it on the server.
            // The hold is let go even when a line is refused.
            try {
                if (body.contains("lines")) {
                    std::int64_t place = body.at("place").get<std::int64_t>();
                    for (const Json& line : body.at("lines"))
                        m_study.line(text("participant"), text("plan"), text("client"), place++, line.get<std::string>());
                }
            } catch (...) {
                m_study.release(text("participant"), text("plan"), text("client"));
                throw;
            }
            m_study.release(text("participant"), text("plan"), text("client"));
            response.status = 204;
            return;
        }
        NotFound(response);
    }

    void researcher(const httplib::Request& request, httplib::Response& response, const std::string& rest, bool post)
    {
        if (post) {
            if (rest != "api/analyze")
                return NotFound(response);
            std::vector<std::string> tables;
            for (const SessionSummary& session : m_study.sessions())
                tables.push_back(session.tableFile);
            const std::string folder = RunAnalysis(m_options.analyzeProgram, m_study.resultsDir(), tables);
            return SendJson(response, 200, Json{{"report", "analysis/" + folder + "/report.html"}});
        }
        if (rest == "api/sessions") {
            Json sessions = Json::array();
            for (const SessionSummary& s : m_study.sessions())
                sessions.push_back(Json{{"participant", s.participant}, {"plan", s.plan}, {"rated", s.answered},
                                        {"total", s.total}, {"lastActivity", s.lastActivity}, {"finished", s.finished},
                                        {"active", s.active},
                                        {"files", Json{{"table", s.tableFile}, {"journal", s.journalFile}, {"sidecar", s.sidecarFile}}}});
            return SendJson(response, 200,
                            Json{{"lang", CurrentLanguage() == Language::English ? "en" : "ja"}, {"sessions", sessions}});
        }
        if (rest == "api/zip")
            return zip(request, response);
        if (rest.starts_with("files/")) {
            // Only a known session's file, by its exact name.
            const std::string name = rest.substr(6);
            const std::optional<std::string> file = m_study.sessionFile(name);
            if (!file)
                return NotFound(response);
            response.set_header("Cache-Control", "no-store");
            response.set_header("Content-Disposition", Attachment(name));
            return response.set_content(*file, ContentTypeOf(name));
        }
        if (rest.starts_with("analysis/"))
            return analysis(response, rest.substr(9));
        if (rest.starts_with("api/"))
            return NotFound(response);
        site(request, response, "results/" + rest);
    }

    void zip(const httplib::Request& request, httplib::Response& response)
    {
        const std::string participant = request.get_param_value("participant");
        const std::string plan = request.get_param_value("plan");
        std::vector<ZipEntry> entries;
        for (const SessionSummary& session : m_study.sessions()) {
            if (!participant.empty() && (session.participant != participant || session.plan != plan))
                continue;
            for (const std::string& name : {session.tableFile, session.journalFile, session.sidecarFile})
                if (const std::optional<std::string> bytes = m_study.sessionFile(name))
                    entries.push_back(ZipEntry{name, *bytes});
        }
        if (!participant.empty() && entries.empty())
            return NotFound(response);
        const std::string name = participant.empty() ? "mlstim-results.zip" : participant + "." + FileStemOf(plan) + ".zip";
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Disposition", Attachment(name));
        response.set_content(ZipArchive(entries), "application/zip");
    }

    // A file the analysis wrote: analysis/FOLDER/FILE, or a file in a
    // folder of its own below it.
    void analysis(httplib::Response& response, const std::string& path)
    {
        std::size_t start = 0;
        int parts = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            if (!PlainName(std::string_view(path).substr(start, end - start)) || ++parts > 4)
                return NotFound(response);
            start = end + 1;
        }
        const std::optional<std::string> file = ReadWholeFileIfAny(m_study.resultsDir() + "/analysis/" + path);
        if (!file)
            return NotFound(response);
        response.set_header("Content-Security-Policy", ReportPolicy);
        response.set_content(*file, ContentTypeOf(path));
    }

    const ServeOptions& m_options;
    Study& m_study;
    const SiteFiles& m_site;
    const Tokens& m_tokens;
};

std::string HostInUrl(const std::string& bind)
{
    if (bind == "0.0.0.0" || bind == "::") {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0 && name[0])
            return name;
    }
    return bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
}

} // namespace

void ServeStudy(const ServeOptions& options, Study& study, const SiteFiles& site, const Tokens& tokens,
                const std::function<void(const std::string&, const std::string&)>& listening)
{
    // SIGINT and SIGTERM end the server through one thread that waits for
    // them; every other thread has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const bool tls = !options.tlsCert.empty();
    std::unique_ptr<httplib::Server> server;
    if (tls) {
        server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        if (!server->is_valid())
            throw Error(Say("証明書 " + options.tlsCert + " と鍵 " + options.tlsKey + " を読めません",
                            "cannot read the certificate " + options.tlsCert + " and the key " + options.tlsKey));
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // Each request that stores a line waits for the disk: many run at once.
    server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server->set_payload_max_length(MaxBody);
    // The library gives each connection a thread of the pool for as long as
    // it is kept alive, waiting for its next request. A participant's page
    // sends a line every few seconds, so a class's idle connections would
    // hold every thread while lines queue behind them: each connection
    // serves one request and is closed (the answer says so), and a new
    // connection still has the whole wait for its first request.
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(2);
    // A class starts at once, and the library listens with room for only 5
    // connections not yet accepted: those beyond it would wait for TCP to
    // try again a second or more later, or fail. The socket listens again
    // with the system's largest queue once bound.
    int listener = -1;
    // Only SO_REUSEADDR, so that a restarted server takes its port at once;
    // not the library's SO_REUSEPORT, with which a second server would share
    // the port and take some of the participants' lines to its own folder.
    server->set_socket_options([&listener](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener = socket;
    });
    server->set_read_timeout(10);
    server->set_write_timeout(10);
    // The library's own refusals (a body over the limit: 413) say why, in
    // the asker's language, as the study's do.
    server->set_error_handler([&options](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty() || response.status == 404)
            return;
        const LanguageScope language(ParseLanguage(request.get_param_value("lang")).value_or(options.language));
        if (response.status == 413)
            SendError(response, 413,
                      Say("要求が大きすぎます（" + std::to_string(MaxBody / 1024) + " KiB まで）。",
                          "The request is too large (at most " + std::to_string(MaxBody / 1024) + " KiB)."));
    });
    Routes routes(options, study, site, tokens);
    server->Get(".*", [&](const httplib::Request& request, httplib::Response& response) { routes.handle(request, response, false); });
    server->Post(".*", [&](const httplib::Request& request, httplib::Response& response) { routes.handle(request, response, true); });

    const int port = options.port == 0 ? server->bind_to_any_port(options.bind)
                                       : (server->bind_to_port(options.bind, options.port) ? options.port : -1);
    if (port >= 0 && listener >= 0)
        ::listen(listener, SOMAXCONN);
    if (port < 0)
        throw Error(Say(options.bind + " のポート " + std::to_string(options.port) + " で待ち受けられません",
                        "cannot listen on " + options.bind + " port " + std::to_string(options.port)));
    const std::string origin = std::string(tls ? "https://" : "http://") + HostInUrl(options.bind) + ":" + std::to_string(port);
    listening(origin + "/p/" + tokens.participants + "/", origin + "/r/" + tokens.results + "/");

    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread closer([&] {
        // Sessions whose browser has gone are closed, their journals unlocked.
        std::unique_lock lock(mutex);
        while (!stopped.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            study.closeIdle(Study::Clock::now());
    });
    std::thread signals([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server->stop();
    });
    server->listen_after_bind();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    stopped.notify_all();
    closer.join();
    // The signal thread waits for a signal that may never come: it is sent
    // one, which the stopped server no longer needs.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
}

} // namespace mlstim
