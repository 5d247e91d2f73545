// mlstim-serve under a class's load: simulated participants on 127.0.0.1
// open their sessions and send their journal lines as the session page does
// (api/session, then api/line with each line's place), and every line is
// timed from its send to its acknowledgement, which the server gives only
// once the line is on the disk. Reported: the ratings per second held, the
// acknowledgement's median, 95th and 99th percentile and worst, the errors,
// and, once the server has stopped, whether every participant's journal
// holds every acknowledged line exactly once and in order. The baseline, in
// the same run and on the same disk, is the same lines appended durably
// (write and fsync, ResultsLog) by one thread with no HTTP.
//
// Then the ceiling: the same participants rate faster step by step (250,
// 500, 1000, 2000, 4000 ratings per second) until the 99th percentile
// passes 100 ms, an error appears, or the server holds less than 95 % of
// the rate offered; the last step that met all three is the ceiling.
//
// Every participant's sidecar and lines are made by the desktop's session
// code (StartSession, MakeRatingRow) in a scratch folder under the working
// directory, where the server's --results folder is made too, so that
// fsync meets the disk the results would be written to. Each participant
// has a keep-alive connection of its own, as each participant's browser has
// (the server closes it after each answer; --shared-connections: one per
// client thread instead), and the participants are dealt to the client
// threads, each sending its participants' lines when they fall due (one
// every period, at a random phase) and waiting for each answer. The client
// shares the machine's processors with the server, as the figures do.
//
// Usage: serve_bench [--server PATH] [--participants N] [--period SECONDS]
//                    [--duration SECONDS] [--threads N] [--step SECONDS]
//                    [--no-ceiling] [--shared-connections] [--keep]
// (defaults: the mlstim-serve built beside this benchmark, 1000
// participants, one line every 2 s each, 30 s, 128 client threads, ceiling
// steps of 10 s).

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/timings.h"
#include "experiment/design/plan.h"
#include "experiment/records/results_log.h"
#include "experiment/records/results_row.h"
#include "experiment/records/sidecar.h"
#include "experiment/run/rating_row.h"
#include "experiment/run/session_files.h"
#include "language/language.h"

namespace {

using namespace mlstim::bench;
using Json = nlohmann::json;

constexpr const char* PlanName = "bench.csv";
constexpr double LatencyLimitMs = 100;
constexpr double HeldShare = 0.95;

struct Options {
    std::string server = MLSTIM_SERVE;
    int participants = 1000;
    double period = 2;
    double duration = 30;
    int threads = 128;
    double step = 10;
    bool ceiling = true;
    bool sharedConnections = false;
    bool keep = false;
};

struct Participant {
    std::string id;
    std::string sidecar;
    std::vector<std::string> lines; // every trial rated once, in order
    std::size_t acked = 0;          // lines acknowledged: the next to send is lines[acked]
    bool unanswered = false;        // lines[acked] was sent and got no acknowledgement
    std::unique_ptr<httplib::Client> connection;
};

// The server as a child process, and where its participants' API is.
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string api; // "/p/TOKEN/api/"
};

// The processor time a process has used so far, user and system, in ms.
double ProcessorMs(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The fields after the command's name (which may hold spaces), from
    // the third on: utime and stime are the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Percentile(const std::vector<double>& sorted, double share)
{
    if (sorted.empty())
        return 0;
    const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(at, sorted.size() - 1)];
}

// What one stretch of rating gave.
struct Phase {
    double offered = 0; // ratings per second
    double seconds = 0;
    std::int64_t acknowledged = 0;
    std::int64_t errors = 0;
    std::map<std::string, std::int64_t> errorKinds;
    std::vector<double> latencies; // ms, sorted
    std::vector<double> lateness;  // ms a send left after it fell due, sorted
    double serverCpuMs = 0;        // the server's processor time, user and system

    double held() const { return static_cast<double>(acknowledged) / seconds; }
    bool met() const
    {
        return errors == 0 && Percentile(latencies, 0.99) <= LatencyLimitMs && held() >= HeldShare * offered;
    }
};

void PrintPhase(const Phase& phase, double baselineRate)
{
    std::printf("  held %.1f ratings/s (%.1f offered) = %.2f x one thread's durable appends; %lld acknowledged, "
                "%lld errors\n",
                phase.held(), phase.offered, phase.held() / baselineRate, static_cast<long long>(phase.acknowledged),
                static_cast<long long>(phase.errors));
    for (const auto& [kind, count] : phase.errorKinds)
        std::printf("    %lld x %s\n", static_cast<long long>(count), kind.c_str());
    const std::vector<double>& l = phase.latencies;
    std::printf("  acknowledgement: median %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms\n", Percentile(l, 0.5),
                Percentile(l, 0.95), Percentile(l, 0.99), l.empty() ? 0.0 : l.back());
    std::printf("  server's processor time: %.3f ms per acknowledged line\n",
                phase.serverCpuMs / static_cast<double>(std::max<std::int64_t>(phase.acknowledged, 1)));
    std::printf("  sends after they fell due (client threads busy): median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                Percentile(phase.lateness, 0.5), Percentile(phase.lateness, 0.99),
                phase.lateness.empty() ? 0.0 : phase.lateness.back());
}

std::string MakePlan(std::int32_t repeats)
{
    return "label,kind,fin-angle,repeats\n"
           "in,inward,30," + std::to_string(repeats) + "\n"
           "out,outward,30," + std::to_string(repeats) + "\n";
}

// Each participant's session started by the desktop's code in its own
// folder: the sidecar a browser would send, and a rating of every trial in
// order as its journal lines. The starts are spread over a few threads,
// since each waits for the disk.
std::vector<Participant> MakeParticipants(const Options& options, const mlstim::Plan& plan, const std::string& folder)
{
    std::vector<Participant> participants(static_cast<std::size_t>(options.participants));
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::string failure;
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(static_cast<std::uint32_t>(t));
            for (std::size_t i = next++; i < participants.size(); i = next++) {
                Participant& participant = participants[i];
                char id[24];
                std::snprintf(id, sizeof id, "P%04zu", i + 1);
                participant.id = id;
                try {
                    mlstim::SessionRequest request;
                    request.participant = participant.id;
                    request.outputDir = folder;
                    request.seed = i + 1;
                    request.screen = {1920, 1080, 1.0};
                    request.pixelPitchMm = 0.25;
                    request.viewingDistanceCm = 57;
                    mlstim::OpenSession session = mlstim::StartSession(plan, request);
                    participant.sidecar = mlstim::SidecarJson(session.record);
                    const auto now = std::chrono::system_clock::now();
                    for (std::size_t trial = 0; trial < session.trials.size(); ++trial) {
                        const auto rating = static_cast<std::int32_t>(random() % 7 + 1);
                        participant.lines.push_back(mlstim::FormatResultRow(
                            mlstim::MakeRatingRow(plan, session, trial, rating, 400 + random() % 1200, now)));
                    }
                } catch (const mlstim::Error& error) {
                    const std::lock_guard lock(failureMutex);
                    failure = error.message();
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    if (!failure.empty())
        throw std::runtime_error(failure);
    return participants;
}

// Starts the server on any free port and reads its participants' link.
Server StartServer(const Options& options, const std::string& folder)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const std::vector<std::string> arguments{options.server, "--lang",  "en",        "--bind", "127.0.0.1",
                                             "--port",       "0",       "--plans",   folder + "/plans",
                                             "--results",    folder + "/results", "--site", folder + "/site"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::perror(argv[0]);
        ::_exit(127);
    }
    ::close(out[1]);
    Server server;
    server.pid = pid;
    FILE* lines = ::fdopen(out[0], "r");
    char buffer[512];
    const std::string prefix = "participants: http://127.0.0.1:";
    while (std::fgets(buffer, sizeof buffer, lines)) {
        const std::string line = buffer;
        if (!line.starts_with(prefix))
            continue;
        const std::size_t slash = line.find('/', prefix.size());
        server.port = std::stoi(line.substr(prefix.size(), slash - prefix.size()));
        server.api = line.substr(slash, line.find('\n') - slash) + "api/";
        break;
    }
    // The server's later output is not read; closing the pipe would make
    // its next write fail, so the reading end stays open until it stops.
    if (server.port == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("the server printed no participants' link: " + options.server);
    }
    return server;
}

void StopServer(Server& server)
{
    ::kill(server.pid, SIGTERM);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("the server ended with status %d\n", status);
}

Json LineBody(const Participant& participant, const std::string& client)
{
    return Json{{"participant", participant.id},
                {"plan", PlanName},
                {"client", client},
                {"place", participant.acked + 1},
                {"line", participant.lines[participant.acked]},
                {"lang", "en"}};
}

// What an answer that is no acknowledgement was, for the error counts.
std::string ErrorKind(const httplib::Result& result)
{
    if (!result)
        return "no answer: " + httplib::to_string(result.error());
    const Json body = Json::parse(result->body, nullptr, false);
    const std::string message = body.is_object() && body.contains("error") ? body["error"].dump() : result->body;
    return "status " + std::to_string(result->status) + ": " + message.substr(0, 160);
}

class Simulation {
public:
    Simulation(const Options& options, const Server& server, std::vector<Participant>& participants)
        : m_options(options), m_server(server), m_participants(participants)
    {
        const int threads = std::min<int>(options.threads, static_cast<int>(participants.size()));
        for (int t = 0; t < threads; ++t)
            m_shared.push_back(connect());
        for (std::size_t i = 0; i < participants.size(); ++i)
            participants[i].connection = options.sharedConnections ? nullptr : connect();
    }

    // Every participant opens its session (api/session with its sidecar).
    Phase open()
    {
        return run(0, 0, [&](Participant& participant, httplib::Client& connection, Phase& into) {
            const Json body{{"participant", participant.id}, {"plan", PlanName}, {"client", client(participant)},
                            {"sidecar", participant.sidecar}, {"lang", "en"}};
            const auto sent = Clock::now();
            const httplib::Result result = connection.Post(m_server.api + "session", body.dump(), "application/json");
            into.latencies.push_back(Milliseconds(Clock::now() - sent));
            if (result && result->status == 200)
                ++into.acknowledged;
            else
                ++into.errorKinds[ErrorKind(result)];
        });
    }

    // Every participant sends its next line every `period` seconds, from a
    // random moment in the first period on, for `seconds` seconds. A line
    // with no acknowledgement is sent again at the participant's next turn,
    // as the page's outbox does.
    Phase rate(double period, double seconds)
    {
        Phase phase = run(period, seconds, [&](Participant& participant, httplib::Client& connection, Phase& into) {
            if (participant.acked == participant.lines.size()) {
                ++into.errorKinds["a participant ran out of trials (the plan is too short)"];
                return;
            }
            const std::string body = LineBody(participant, client(participant)).dump();
            const auto sent = Clock::now();
            const httplib::Result result = connection.Post(m_server.api + "line", body, "application/json");
            into.latencies.push_back(Milliseconds(Clock::now() - sent));
            const Json answer = result ? Json::parse(result->body, nullptr, false) : Json();
            if (result && result->status == 200 && answer.is_object() && answer.value("stored", std::int64_t{-1}) == static_cast<std::int64_t>(participant.acked) + 1) {
                ++participant.acked;
                participant.unanswered = false;
                ++into.acknowledged;
            } else {
                participant.unanswered = true;
                ++into.errorKinds[ErrorKind(result)];
            }
        });
        phase.offered = static_cast<double>(m_participants.size()) / period;
        return phase;
    }

private:
    std::unique_ptr<httplib::Client> connect() const
    {
        auto connection = std::make_unique<httplib::Client>("127.0.0.1", m_server.port);
        connection->set_keep_alive(true);
        connection->set_connection_timeout(10);
        connection->set_read_timeout(30);
        connection->set_write_timeout(10);
        return connection;
    }

    static std::string client(const Participant& participant) { return "bench-" + participant.id; }

    // Runs `send` for every participant: once (period 0), or every period
    // for `seconds`. The participants are dealt to the client threads in
    // turn; each thread sends to whichever of its participants falls due
    // first, and waits for the answer before the next.
    template <typename Send>
    Phase run(double period, double seconds, Send send)
    {
        const double cpuBefore = ProcessorMs(m_server.pid);
        const auto threads = static_cast<int>(m_shared.size());
        std::vector<Phase> phases(static_cast<std::size_t>(threads));
        const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
        const auto duration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                using Due = std::pair<Clock::time_point, std::size_t>;
                std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
                std::mt19937_64 random(static_cast<std::uint64_t>(t) * 7919 + m_round);
                std::uniform_real_distribution<double> phaseIn(0, period);
                for (std::size_t i = static_cast<std::size_t>(t); i < m_participants.size(); i += static_cast<std::size_t>(threads))
                    due.emplace(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(phaseIn(random))), i);
                Phase& phase = phases[static_cast<std::size_t>(t)];
                while (!due.empty()) {
                    const auto [when, i] = due.top();
                    due.pop();
                    if (period > 0 && when >= start + duration)
                        continue;
                    std::this_thread::sleep_until(when);
                    phase.lateness.push_back(Milliseconds(Clock::now() - when));
                    Participant& participant = m_participants[i];
                    send(participant, participant.connection ? *participant.connection : *m_shared[static_cast<std::size_t>(t)], phase);
                    if (period > 0)
                        due.emplace(when + every, i);
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        ++m_round;
        Phase all;
        // From the first send to the last answer: lines answered late count
        // over the time they took.
        all.seconds = Milliseconds(Clock::now() - start) / 1000;
        for (Phase& phase : phases) {
            all.acknowledged += phase.acknowledged;
            for (const auto& [kind, count] : phase.errorKinds) {
                all.errorKinds[kind] += count;
                all.errors += count;
            }
            all.latencies.insert(all.latencies.end(), phase.latencies.begin(), phase.latencies.end());
            all.lateness.insert(all.lateness.end(), phase.lateness.begin(), phase.lateness.end());
        }
        std::sort(all.latencies.begin(), all.latencies.end());
        std::sort(all.lateness.begin(), all.lateness.end());
        all.serverCpuMs = ProcessorMs(m_server.pid) - cpuBefore;
        return all;
    }

    const Options& m_options;
    const Server& m_server;
    std::vector<Participant>& m_participants;
    std::vector<std::unique_ptr<httplib::Client>> m_shared; // one per client thread
    std::uint64_t m_round = 0;
};

// One thread appending lines durably (ResultsLog: write and fsync), one
// journal per participant in turn, as the server's lines arrive: the most
// the disk gives one writer that waits for each line.
Phase Baseline(const std::vector<Participant>& participants, const std::string& folder, std::size_t appends)
{
    const std::size_t journals = std::min<std::size_t>(participants.size(), 100);
    std::vector<mlstim::ResultsLog> logs;
    for (std::size_t i = 0; i < journals; ++i)
        logs.push_back(mlstim::ResultsLog::Create(folder + "/" + participants[i].id + ".journal.csv"));
    appends = std::min(appends, journals * participants.front().lines.size());
    Phase phase;
    const Clock::time_point start = Clock::now();
    for (std::size_t n = 0; n < appends; ++n) {
        const std::size_t i = n % journals;
        const auto before = Clock::now();
        logs[i].appendLine(participants[i].lines[n / journals]);
        phase.latencies.push_back(Milliseconds(Clock::now() - before));
    }
    phase.seconds = Milliseconds(Clock::now() - start) / 1000;
    phase.acknowledged = static_cast<std::int64_t>(appends);
    std::sort(phase.latencies.begin(), phase.latencies.end());
    return phase;
}

// Every participant's journal on the server holds exactly the lines it
// acknowledged, in order, and at most the one line more that was sent but
// not acknowledged; returns the participants whose journal does not.
std::vector<std::string> Unfaithful(const std::vector<Participant>& participants, const std::string& results)
{
    std::vector<std::string> wrong;
    for (const Participant& participant : participants) {
        std::ifstream file(results + "/" + mlstim::JournalFileName(participant.id, PlanName), std::ios::binary);
        const std::string journal((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string expected = mlstim::ResultsFileHeader();
        for (std::size_t i = 0; i < participant.acked; ++i)
            expected += participant.lines[i];
        const bool faithful = journal == expected
            || (participant.unanswered && journal == expected + participant.lines[participant.acked]);
        if (!faithful)
            wrong.push_back(participant.id);
    }
    return wrong;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--server")
            options.server = value();
        else if (option == "--participants")
            options.participants = std::stoi(value());
        else if (option == "--period")
            options.period = std::stod(value());
        else if (option == "--duration")
            options.duration = std::stod(value());
        else if (option == "--threads")
            options.threads = std::stoi(value());
        else if (option == "--step")
            options.step = std::stod(value());
        else if (option == "--no-ceiling")
            options.ceiling = false;
        else if (option == "--shared-connections")
            options.sharedConnections = true;
        else if (option == "--keep")
            options.keep = true;
        else
            throw std::runtime_error("unknown option " + option);
    }
    if (options.participants < 1 || options.participants > 20000 || options.threads < 1 || options.period <= 0
        || options.duration <= 0 || options.duration > 600 || options.step <= 0 || options.step > 120)
        throw std::runtime_error("participants 1 to 20000, threads 1 or more, period above 0, duration up to 600 s "
                                 "and steps up to 120 s, please");
    return options;
}

int Run(const Options& options)
{
    mlstim::SetLanguage(mlstim::Language::English);
    // Each participant's connection is a file of this process, and each
    // session's journal one of the server's.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const std::vector<double> ceilingRates{250, 500, 1000, 2000, 4000};
    // Enough trials for every line the runs may send, with each phase's
    // partial periods and a retry or two.
    double lines = options.duration / options.period + 3;
    if (options.ceiling)
        for (const double rate : ceilingRates)
            lines += options.step * rate / options.participants + 3;
    const auto repeats = static_cast<std::int32_t>(std::min<double>(mlstim::MaxRepeats, std::ceil(lines / 2)));

    std::string folder = (std::filesystem::current_path() / "serve-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder in the working directory");
    for (const char* sub : {"plans", "desktop", "results", "site", "site/page", "baseline"})
        std::filesystem::create_directory(folder + "/" + sub);
    std::ofstream(folder + "/plans/" + PlanName) << MakePlan(repeats);
    // The server wants a session page to serve; no browser asks for it here.
    std::ofstream(folder + "/site/page/index.html") << "<!doctype html><title>bench</title>\n";

    const auto madeStart = Clock::now();
    const mlstim::Plan plan = mlstim::ReadPlan(folder + "/plans/" + PlanName);
    std::vector<Participant> participants = MakeParticipants(options, plan, folder + "/desktop");
    std::printf("%d participants' sessions of %d trials made by the desktop's code in %.1f s (in %s)\n",
                options.participants, 2 * repeats, Milliseconds(Clock::now() - madeStart) / 1000, folder.c_str());

    const Phase baseline = Baseline(participants, folder + "/baseline", 1000);
    std::printf("baseline: one thread appending the same lines durably (ResultsLog: write + fsync), no HTTP:\n"
                "  %.1f lines/s; append median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                baseline.held(), Percentile(baseline.latencies, 0.5), Percentile(baseline.latencies, 0.99),
                baseline.latencies.back());
    std::fflush(stdout);

    Server server = StartServer(options, folder);
    std::printf("mlstim-serve on port %d; %d client threads, %s\n", server.port,
                std::min(options.threads, options.participants),
                options.sharedConnections ? "one keep-alive connection per client thread"
                                          : "one keep-alive connection per participant");
    int status = 0;
    {
        Simulation simulation(options, server, participants);
        const Phase opened = simulation.open();
        std::printf("sessions opened (api/session): %lld of %d in %.1f s; median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    static_cast<long long>(opened.acknowledged), options.participants, opened.seconds,
                    Percentile(opened.latencies, 0.5), Percentile(opened.latencies, 0.99), opened.latencies.back());
        for (const auto& [kind, count] : opened.errorKinds)
            std::printf("    %lld x %s\n", static_cast<long long>(count), kind.c_str());

        std::printf("%d participants, one line every %.2f s each (%.0f ratings/s), %.0f s:\n", options.participants,
                    options.period, options.participants / options.period, options.duration);
        const Phase target = simulation.rate(options.period, options.duration);
        PrintPhase(target, baseline.held());
        std::printf("  %s: p99 %s %.0f ms, %s\n", target.met() ? "met" : "NOT met",
                    Percentile(target.latencies, 0.99) <= LatencyLimitMs ? "within" : "beyond", LatencyLimitMs,
                    target.errors == 0 ? "no errors" : "with errors");
        if (!target.met())
            status = 1;

        if (options.ceiling) {
            double ceiling = 0;
            for (const double rate : ceilingRates) {
                const double period = options.participants / rate;
                std::printf("ceiling step: %.0f ratings/s (one line every %.3f s each), %.0f s:\n", rate, period,
                            options.step);
                const Phase step = simulation.rate(period, options.step);
                PrintPhase(step, baseline.held());
                if (!step.met())
                    break;
                ceiling = rate;
            }
            std::printf("ceiling: %.0f ratings/s held with p99 within %.0f ms and no errors (%d participants)\n",
                        ceiling, LatencyLimitMs, options.participants);
        }
    }
    StopServer(server);
    // The disk's pace drifts on a shared machine: measured again afterwards.
    std::filesystem::remove_all(folder + "/baseline");
    std::filesystem::create_directory(folder + "/baseline");
    const Phase after = Baseline(participants, folder + "/baseline", 1000);
    std::printf("baseline again, afterwards: %.1f lines/s; append median %.2f ms, p99 %.2f ms\n", after.held(),
                Percentile(after.latencies, 0.5), Percentile(after.latencies, 0.99));

    const std::vector<std::string> wrong = Unfaithful(participants, folder + "/results");
    std::int64_t stored = 0;
    for (const Participant& participant : participants)
        stored += static_cast<std::int64_t>(participant.acked);
    if (wrong.empty()) {
        std::printf("journals: all %d hold every acknowledged line (%lld in all) exactly once and in order\n",
                    options.participants, static_cast<long long>(stored));
    } else {
        std::printf("journals: %zu of %d do NOT hold their acknowledged lines exactly once and in order, e.g. %s\n",
                    wrong.size(), options.participants, wrong.front().c_str());
        status = 1;
    }
    if (options.keep)
        std::printf("kept %s\n", folder.c_str());
    else
        std::filesystem::remove_all(folder);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "serve_bench: %s\n", error.what());
    }
    return 2;
}
