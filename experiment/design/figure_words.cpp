/*
 * Gives four figure kinds a pair of words and lets Say choose the language; another number goes to
 * FigureKindText, so the two functions agree there.
 */
#include "experiment/design/figure_words.h"

#include "language/language.h"
#include "stimulus/fields.h"
#include "stimulus/parameters.h"

namespace mlstim {

std::string FigureKindWords(std::int32_t kind)
{
    switch (kind) {
    case FigureKind::InwardOnly:
        return Say("内向図形", "inward");
    case FigureKind::OutwardOnly:
        return Say("外向図形", "outward");
    case FigureKind::StackedPair:
        return Say("上下 2 つの図形", "stacked");
    case FigureKind::Brentano:
        return Say("ブレンターノ図形", "Brentano");
    default:
        return FigureKindText(kind);
    }
}

} // namespace mlstim
