#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stimulus/fields.h"

namespace mlstim {

// One typed parameter of the stimuli: the single place that names it for the
// window (its field and caption), the renderer (its option, `--` + name), the
// plan and results files (their column, the name itself) and the help texts.
struct Parameter {
    std::string_view name;        // "main-length": column and option name
    std::string_view variable;    // "MainLength": the drawing's name for it
    std::string_view field;       // "Edit1": the window's field
    std::string_view initialText; // the field's text when the window opens
    std::string_view caption;     // the window's label for the field
    std::string_view description; // a short English description, with unit
    std::string FieldTexts::*text;
    // A spin field reads a text that is not an integer as 0; every other
    // field rejects it.
    bool readsBadTextAsZero;
};

// In the order the help text and the files list them: the ten fields of the
// test stimulus, then the comparison's two.
inline constexpr std::array<Parameter, 12> Parameters{{
    {"main-length", "MainLength", "Edit1", "150", "被誘導領域（主線）の長さ（横）",
     "length of the main line, pixels", &FieldTexts::mainLength, false},
    {"main-width", "MainWidth", "Edit2", "1", "被誘導領域（主線）の幅（縦）",
     "width of the main line, pixels", &FieldTexts::mainWidth, false},
    {"frame-gray", "FrameGray", "Edit5", "0", "被誘導領域（主線）の枠の明るさ",
     "gray of the main line's frame, 0 black..255 white", &FieldTexts::frameGray, false},
    {"fill-gray", "FillGray", "Edit6", "255", "被誘導領域（主線）の中の明るさ",
     "gray inside the main line", &FieldTexts::fillGray, false},
    {"fin-gray", "FinGray", "Edit9", "0", "矢羽の明るさ",
     "gray of the fins", &FieldTexts::finGray, false},
    {"frame-thickness", "FrameThickness", "Edit7", "1", "被誘導領域（主線）の枠の太さ",
     "frame thickness, pixels; 0 or less: no frame", &FieldTexts::frameThickness, false},
    {"fin-thickness", "FinThickness", "Edit8", "1", "矢羽の太さ",
     "fin thickness, pixels; 0 or less: no fins", &FieldTexts::finThickness, false},
    {"fin-length", "FinLength", "Edit10", "50", "矢羽の長さ",
     "fin length, pixels", &FieldTexts::finLength, false},
    {"fin-angle", "FinAngle", "Edit11", "30", "矢羽の角度",
     "fin angle, degrees", &FieldTexts::finAngle, false},
    {"pair-gap", "PairGap", "Edit12", "150", "2つ上下の場合のgap",
     "gap of the stacked pair, pixels", &FieldTexts::pairGap, false},
    {"comp-length", "CompLength", "SpinEdit1", "150", "比較刺激の横の長さ",
     "comparison length, pixels; not an integer reads as 0", &FieldTexts::compLength, true},
    {"comp-width", "CompWidth", "SpinEdit2", "1", "比較刺激の縦の長さ",
     "comparison width, pixels; not an integer reads as 0", &FieldTexts::compWidth, true},
}};

// The first parameter, in the order above, whose text the drawing refuses
// as no integer (the drawing converts them in that order), or null; the
// comparison's fields read such a text as 0 and are never named.
const Parameter* FieldNotAnInteger(const FieldTexts& texts);

// The parameter of that column or option name, or null.
const Parameter* FindParameter(std::string_view name);

// The parameter shown in the window's field of that name ("Edit1"), or null.
const Parameter* FindParameterOfField(std::string_view field);

// The figure kinds by name and index: the choice's items in order.
struct FigureKindName {
    std::string_view name;
    std::int32_t index;
};
inline constexpr std::array<FigureKindName, 4> FigureKindNames{{
    {"inward", FigureKind::InwardOnly},
    {"outward", FigureKind::OutwardOnly},
    {"stacked", FigureKind::StackedPair},
    {"brentano", FigureKind::Brentano},
}};

// A kind given as its name or as an integer (any integer: one outside 0..3
// draws an empty test figure); nothing for any other text.
std::optional<std::int32_t> ParseFigureKind(std::string_view text);

// The kind's name, or its number as text for an index without one.
std::string FigureKindText(std::int32_t kind);

} // namespace mlstim
