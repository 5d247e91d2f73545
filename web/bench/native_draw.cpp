// The native side of web/bench/bench.mjs: the median time of making both
// surfaces and drawing them (DrawTestStimulus) for the benchmark's sets, in
// microseconds, one line per set, from the same texts as the browser.
//
//   native_draw KIND NAME=TEXT ...   (one set per line of standard input)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/parameters.h"

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string kindText;
        words >> kindText;
        mlstim::FieldTexts texts;
        for (std::string word; words >> word;) {
            const auto equals = word.find('=');
            texts.*mlstim::FindParameter(word.substr(0, equals))->text = word.substr(equals + 1);
        }
        const std::int32_t kind = mlstim::ParseFigureKind(kindText).value_or(0);
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            // The surfaces made white and drawn, as the module does for each
            // trial.
            const auto start = std::chrono::steady_clock::now();
            mlstim::Canvas test;
            mlstim::Canvas comparison;
            mlstim::DrawTestStimulus(test, comparison, texts, kind);
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        std::printf("%.1f\n", times[times.size() / 2]);
    }
}
