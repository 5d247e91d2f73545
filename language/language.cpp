/*
 * Keeps one language for the process and an optional override for each thread, which is looked at
 * first.
 */
#include "language/language.h"

#include <atomic>

namespace mlstim {

namespace {

std::atomic<Language> g_language{Language::Japanese};
thread_local std::optional<Language> t_language;

} // namespace

void SetLanguage(Language language)
{
    g_language.store(language, std::memory_order_relaxed);
}

Language CurrentLanguage()
{
    return t_language ? *t_language : g_language.load(std::memory_order_relaxed);
}

// Saving the outer override lets scopes nest; they must end in reverse order, on the thread that
// made them.
LanguageScope::LanguageScope(Language language) : m_outer(t_language)
{
    t_language = language;
}

LanguageScope::~LanguageScope()
{
    t_language = m_outer;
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
