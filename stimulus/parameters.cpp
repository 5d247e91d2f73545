/*
 * Looks up parameters and figure kinds by walking the Parameters and FigureKindNames tables in
 * order, so the row order decides which match is returned. Each parameter row's member pointer
 * leads to its text in FieldTexts.
 */
#include "stimulus/parameters.h"

#include "stimulus/str_to_int.h"

namespace mlstim {

FieldTexts::FieldTexts()
{
    for (const Parameter& parameter : Parameters)
        this->*parameter.text = parameter.initialText;
}

const Parameter* FindParameter(std::string_view name)
{
    for (const Parameter& parameter : Parameters) {
        if (parameter.name == name)
            return &parameter;
    }
    return nullptr;
}

const Parameter* FindParameterOfField(std::string_view field)
{
    for (const Parameter& parameter : Parameters) {
        if (parameter.field == field)
            return &parameter;
    }
    return nullptr;
}

const Parameter* FieldNotAnInteger(const FieldTexts& texts)
{
    for (const Parameter& parameter : Parameters) {
        // The flag is tested first, so a bad compLength is passed over while a bad finAngle is
        // returned.
        if (!parameter.readsBadTextAsZero && !TryStrToInt(texts.*parameter.text))
            return &parameter;
    }
    return nullptr;
}

std::optional<std::int32_t> ParseFigureKind(std::string_view text)
{
    for (const FigureKindName& kind : FigureKindNames) {
        if (kind.name == text)
            return kind.index;
    }
    // Names are tried first; "2" matches none and is parsed, giving the index of StackedPair.
    return TryStrToInt(text);
}

std::string FigureKindText(std::int32_t kind)
{
    for (const FigureKindName& known : FigureKindNames) {
        if (known.index == kind)
            return std::string(known.name);
    }
    return std::to_string(kind);
}

} // namespace mlstim
