#pragma once

#include <cstdint>
#include <string>

namespace mlstim {

// The texts of the window's parameter fields, which are the parameters' only
// store: every drawing converts them afresh. Each starts as its field's
// initial text.
struct FieldTexts {
    FieldTexts(); // every text its field's initial text (parameters.h)

    std::string Edit1;     // MainLength
    std::string Edit2;     // MainWidth
    std::string Edit5;     // FrameGray
    std::string Edit6;     // FillGray
    std::string Edit7;     // FrameThickness
    std::string Edit8;     // FinThickness
    std::string Edit9;     // FinGray
    std::string Edit10;    // FinLength
    std::string Edit11;    // FinAngle
    std::string Edit12;    // PairGap
    std::string SpinEdit1; // CompLength
    std::string SpinEdit2; // CompWidth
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
