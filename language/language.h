#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mlstim {

// The language of everything a user reads from the session and the analysis
// (screens, dialogs, messages, printed tables, plots, reports): Japanese
// unless the user asks for English (--lang en). The window keeps its own
// Japanese texts whatever this says.
enum class Language { Japanese, English };

// Set once by a program's main, from its --lang option, before any text is
// made; read from any thread.
void SetLanguage(Language language);
Language CurrentLanguage();

// A server answers each request in its asker's language: while a scope
// lives, the texts made on its thread are in that language, whatever the
// program's is.
class LanguageScope {
public:
    explicit LanguageScope(Language language);
    ~LanguageScope();
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    std::optional<Language> m_outer;
};

// "ja" or "en"; anything else is none.
std::optional<Language> ParseLanguage(std::string_view name);

// The text in the current language. Messages are written with both texts
// side by side where they are made:
//   throw Error(Say("計画ファイルがありません: ", "no plan file: ") + path);
inline std::string Say(std::string_view japanese, std::string_view english)
{
    return std::string(CurrentLanguage() == Language::English ? english : japanese);
}

} // namespace mlstim
