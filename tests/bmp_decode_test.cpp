// The BMP encoding read back by an independent decoder, Qt's. Small images of
// awkward widths with a distinct colour in every pixel: a swapped channel, a
// row in the wrong order or padding off by a byte all change what comes back.

#include <gtest/gtest.h>

#include <QImage>

#include "image/bmp.h"
#include "stimulus/surface.h"

namespace mlstim {
namespace {

// A colour no other pixel of a surface up to 63 x 63 has: red follows the
// column, green the row, blue both, so no two channels move together.
Rgb Distinct(int x, int y)
{
    return {static_cast<std::uint8_t>(4 * x + 1), static_cast<std::uint8_t>(4 * y + 2),
            static_cast<std::uint8_t>(255 - 3 * (x + y))};
}

TEST(BmpDecode, QtReadsBackEveryPixelOfAwkwardWidths)
{
    // Widths whose rows need 3, 2, 1 and 0 padding bytes, and a single pixel.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 1}, {13, 7}, {1, 9}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        Surface surface(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                surface.setPixel(x, y, Distinct(x, y));
        const std::vector<std::uint8_t> bytes = EncodeBmp(surface);

        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"));
        ASSERT_EQ(decoded.width(), width);
        ASSERT_EQ(decoded.height(), height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb got = decoded.pixel(x, y);
                const Rgb want = Distinct(x, y);
                ASSERT_EQ(qRed(got), want.r) << x << "," << y;
                ASSERT_EQ(qGreen(got), want.g) << x << "," << y;
                ASSERT_EQ(qBlue(got), want.b) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace mlstim
