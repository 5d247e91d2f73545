#pragma once

#include <functional>
#include <string>

#include "language/language.h"

namespace mlstim {

class Study;
class SiteFiles;
struct Tokens;

// What the server is started with (mlstim-serve's options).
struct ServeOptions {
    std::string plansDir;
    std::string resultsDir = "results";
    std::string siteDir;
    std::string bind = "127.0.0.1";
    int port = 8000;
    std::string tlsCert;
    std::string tlsKey;
    bool assignIds = false;
    Language language = Language::Japanese;
    std::string analyzeProgram; // mlstim-analyze, for the researcher's page
};

// Serves the study over HTTP (HTTPS with a certificate and key) until
// stop is called or SIGINT/SIGTERM arrives; once listening, tells
// `listening` the participants' and the researcher's addresses. Raises
// Error when it cannot listen.
void ServeStudy(const ServeOptions& options, Study& study, const SiteFiles& site, const Tokens& tokens,
                const std::function<void(const std::string& participants, const std::string& results)>& listening);

} // namespace mlstim
