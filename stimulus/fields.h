#pragma once

#include <cstdint>
#include <string>

namespace mlstim {

// The texts of the window's parameter fields, which are the parameters' only
// store: every drawing converts them afresh. Each starts as its field's
// initial text.
struct FieldTexts {
    std::string Edit1 = "150";     // MainLength
    std::string Edit2 = "1";       // MainWidth
    std::string Edit5 = "0";       // FrameGray
    std::string Edit6 = "255";     // FillGray
    std::string Edit7 = "1";       // FrameThickness
    std::string Edit8 = "1";       // FinThickness
    std::string Edit9 = "0";       // FinGray
    std::string Edit10 = "50";     // FinLength
    std::string Edit11 = "30";     // FinAngle
    std::string Edit12 = "150";    // PairGap
    std::string SpinEdit1 = "150"; // CompLength
    std::string SpinEdit2 = "1";   // CompWidth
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
