// The BMP and PNG encoders, checked through an independent decoder (Qt's
// image readers) on images with colour and no symmetry, so a swapped channel,
// an upside-down row order or a padding fault shows.

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "image/image_format.h"
#include "stimulus/canvas.h"
#include "stimulus/draw_stimuli.h"

namespace mlstim {
namespace {

// 7 x 5: rows of 21 bytes, which a BMP pads to 24; every pixel different.
Surface SmallColourful()
{
    Surface surface(7, 5);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            surface.setPixel(x, y, Rgb{std::uint8_t(30 * x + 1), std::uint8_t(50 * y + 2), std::uint8_t(7 * x + 11 * y)});
    return surface;
}

// A drawn stimulus whose gray levels are out of range, so its frame, fill and
// fins paint saturated colours, off centre (a long fin on one side only shows
// in the outward figure's left end).
Surface DrawnInColour()
{
    FieldTexts fields;
    fields.mainWidth = "9";   // a thick bar
    fields.frameGray = "-3";  // frame: a hue
    fields.fillGray = "300"; // fill: 300 * 010101 wraps into a colour
    fields.finGray = "-6";  // fins: another hue
    fields.frameThickness = "2";
    fields.finLength = "90";
    fields.finAngle = "20";
    fields.mainLength = "77";
    Canvas test;
    Canvas comparison;
    DrawTestStimulus(test, comparison, fields, FigureKind::StackedPair);
    return test.surface();
}

struct Case {
    const char* name;
    ImageFormat format;
    Surface (*make)();
};

class DecodedImage : public ::testing::TestWithParam<Case> {};

TEST_P(DecodedImage, HoldsEveryPixelOfTheSurface)
{
    const Surface surface = GetParam().make();
    bool hasColour = false;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            hasColour = hasColour || surface.pixel(x, y).r != surface.pixel(x, y).b;
    ASSERT_TRUE(hasColour) << "a gray image cannot show a channel swap";
    const std::vector<std::uint8_t> bytes = EncodeImage(surface, GetParam().format);

    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size()),
                                   GetParam().format == ImageFormat::Png ? "PNG" : "BMP"));
    ASSERT_EQ(image.width(), surface.width());
    ASSERT_EQ(image.height(), surface.height());
    EXPECT_FALSE(image.hasAlphaChannel());

    int mismatches = 0;
    std::string first;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const QRgb got = image.pixel(x, y);
            const Rgb want = surface.pixel(x, y);
            if (qRed(got) != want.r || qGreen(got) != want.g || qBlue(got) != want.b) {
                if (++mismatches == 1)
                    first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodedImage,
                         ::testing::Values(Case{"BmpSmall", ImageFormat::Bmp, SmallColourful},
                                           Case{"PngSmall", ImageFormat::Png, SmallColourful},
                                           Case{"BmpStimulus", ImageFormat::Bmp, DrawnInColour},
                                           Case{"PngStimulus", ImageFormat::Png, DrawnInColour}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngFile, IsEightBitRgbWithoutInterlace)
{
    const std::vector<std::uint8_t> bytes = EncodeImage(SmallColourful(), ImageFormat::Png);
    ASSERT_GT(bytes.size(), 29u);
    const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8), signature);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 2);  // colour type: RGB
    EXPECT_EQ(bytes[28], 0);  // no interlace
}

TEST(ImageFormatChoice, FollowsTheExtensionAndKeepsBmpForAnyOther)
{
    const struct {
        const char* path;
        ImageFormat format;
    } cases[] = {
        {"a.png", ImageFormat::Png},      {"dir/A.PNG", ImageFormat::Png}, {"x.Png", ImageFormat::Png},
        {"a.bmp", ImageFormat::Bmp},      {"a.jpg", ImageFormat::Bmp},     {"a", ImageFormat::Bmp},
        {"png", ImageFormat::Bmp},        {"a.png.bmp", ImageFormat::Bmp}, {"dir.png/a", ImageFormat::Bmp},
        {"apng", ImageFormat::Bmp},       {"", ImageFormat::Bmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FormatForPath(c.path), c.format);
    }
}

TEST(ImageFormatChoice, NamesTheFormatOptionTakes)
{
    EXPECT_EQ(ParseImageFormat("png"), ImageFormat::Png);
    EXPECT_EQ(ParseImageFormat("bmp"), ImageFormat::Bmp);
    for (const char* bad : {"", "PNG", "jpg", "png "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseImageFormat(bad).has_value());
    }
}

} // namespace
} // namespace mlstim
