#pragma once

#include <cstdint>
#include <string>

namespace mlstim {

// The texts of the window's parameter fields, which are the parameters' only
// store: every drawing converts them afresh. Each starts as its field's
// initial text.
struct FieldTexts {
    FieldTexts(); // every text its field's initial text (parameters.h)

    // The window's field for each is in the parameter table (parameters.h).
    std::string mainLength;     // Edit1
    std::string mainWidth;      // Edit2
    std::string frameGray;      // Edit5
    std::string fillGray;       // Edit6
    std::string frameThickness; // Edit7
    std::string finThickness;   // Edit8
    std::string finGray;        // Edit9
    std::string finLength;      // Edit10
    std::string finAngle;       // Edit11
    std::string pairGap;        // Edit12
    std::string compLength;     // SpinEdit1
    std::string compWidth;      // SpinEdit2
};

// The items of the figure-kind choice, by index. Any other index draws an
// empty test figure.
namespace FigureKind {
inline constexpr std::int32_t InwardOnly = 0;
inline constexpr std::int32_t OutwardOnly = 1;
inline constexpr std::int32_t StackedPair = 2;
inline constexpr std::int32_t Brentano = 3;
} // namespace FigureKind

} // namespace mlstim
