#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "stimulus/canvas.h"
#include "stimulus/test_stimulus.h"

namespace mlstim {
namespace {

// Extreme and random 32-bit values through every figure and straight through
// the canvas: each drawing must finish, and the sanitizers watch the buffer.
TEST(Robustness, ExtremeAndRandomValuesDrawSafely)
{
    std::mt19937 random(2024);
    const std::int32_t extremes[] = {INT_MIN, INT_MIN + 1, -1073741824, -65536, -401, -1, 0, 1, 2, 399, 400,
                                     65535, 1073741824, INT_MAX - 1, INT_MAX};
    std::uniform_int_distribution<std::size_t> pickExtreme(0, std::size(extremes) - 1);
    std::uniform_int_distribution<std::int32_t> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<std::int32_t> near(-1000, 1400);
    auto value = [&]() -> std::int32_t {
        switch (random() % 3) {
        case 0: return extremes[pickExtreme(random)];
        case 1: return any(random);
        default: return near(random);
        }
    };

    Canvas image1;
    Canvas image2;
    for (int trial = 0; trial < 300; ++trial) {
        FieldTexts fields;
        for (std::string* text : {&fields.Edit1, &fields.Edit2, &fields.Edit5, &fields.Edit6, &fields.Edit7, &fields.Edit8,
                                  &fields.Edit9, &fields.Edit10, &fields.Edit11, &fields.Edit12, &fields.SpinEdit1,
                                  &fields.SpinEdit2})
            *text = std::to_string(value());
        // Wide pens are the slow path: keep most of them, but not all, huge.
        if (trial % 2 == 0) {
            fields.Edit7 = std::to_string(near(random));
            fields.Edit8 = std::to_string(near(random));
        }
        DrawTestStimulus(image1, image2, fields, static_cast<std::int32_t>(random() % 5) - 1);
        ASSERT_TRUE(image1.surface().is24Bit());
    }

    for (int trial = 0; trial < 2000; ++trial) {
        image1.SetPenWidth(trial % 4 == 0 ? value() : near(random) % 12);
        image1.SetPenStyle(trial % 7 == 0 ? PenStyle::psClear : PenStyle::psSolid);
        image1.SetPenColor(value());
        image1.SetBrushColor(value());
        image1.MoveTo(value(), value());
        image1.LineTo(value(), value());
        image1.Rectangle(value(), value(), value(), value());
    }
    SUCCEED();
}

} // namespace
} // namespace mlstim
