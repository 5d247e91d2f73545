#pragma once

#include "language/language.h"

namespace mlstim::testing {

// Messages pinned in English while it lives; the default language is
// Japanese.
struct InEnglish {
    InEnglish() { SetLanguage(Language::English); }
    ~InEnglish() { SetLanguage(Language::Japanese); }
    InEnglish(const InEnglish&) = delete;
    InEnglish& operator=(const InEnglish&) = delete;
};

} // namespace mlstim::testing
