#include "language/language.h"

#include <atomic>

namespace mlstim {

namespace {

std::atomic<Language> g_language{Language::Japanese};

} // namespace

void SetLanguage(Language language)
{
    g_language.store(language, std::memory_order_relaxed);
}

Language CurrentLanguage()
{
    return g_language.load(std::memory_order_relaxed);
}

std::optional<Language> ParseLanguage(std::string_view name)
{
    if (name == "ja")
        return Language::Japanese;
    if (name == "en")
        return Language::English;
    return std::nullopt;
}

} // namespace mlstim
