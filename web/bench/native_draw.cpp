// The native side of web/bench/bench.mjs: the time of making both surfaces
// and drawing them (DrawTestStimulus) for the benchmark's sets, in
// microseconds, one line per set, from the same texts as the browser.
//
//   native_draw KIND NAME=TEXT ...   (one set per line of standard input)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <string>

#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"
#include "stimulus/parameters.h"

int main()
{
    // Surfaces stay in the heap once freed, as in the module's memory: by
    // default glibc hands a 640 KB block back to the kernel when it is freed
    // and the next draw would time the kernel's fresh pages, not the drawing.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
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
        // As the page times the module: 20 batches of 50 draws, the fastest
        // batch's mean, which a busy machine disturbs least.
        double fastest = 1e300;
        for (int batch = 0; batch < 20; ++batch) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 50; ++i) {
                // The surfaces made white and drawn, as the module does for
                // each trial.
                mlstim::Canvas test;
                mlstim::Canvas comparison;
                mlstim::DrawTestStimulus(test, comparison, texts, kind);
            }
            fastest = std::min(fastest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 50);
        }
        std::printf("%.1f\n", fastest);
    }
}
