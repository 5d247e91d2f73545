#include "experiment/base/parallel_for.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace mlstim {
namespace {

// The rows come after what the text held, in index order, whatever the
// number of rows against the runs they are split into (fewer rows than
// runs, not a multiple of them, many more), and however long they are
// (rows of up to 1.5 KB fill each run's text several times over the size it
// is gathered in).
TEST(AppendInParallel, KeepsTheTextAndTheRowsInOrder)
{
    const auto row = [](std::size_t i) {
        return std::to_string(i) + (i % 3 ? "," : ",,") + std::string(i % 1500, static_cast<char>('a' + i % 26)) + "\n";
    };
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{1001}, std::size_t{3001}}) {
        SCOPED_TRACE(count);
        std::string expected = "header\n";
        for (std::size_t i = 0; i < count; ++i)
            expected += row(i);
        std::string text = "header\n";
        AppendInParallel(text, count, [&](std::size_t i, std::string& rows) { rows += row(i); });
        EXPECT_EQ(text, expected);
    }
}

// A row that fails stops the rest and its error reaches the caller; the
// rows after it, waiting for their turn to be added, do not wait forever.
TEST(ParallelFor, RaisesTheFirstFailure)
{
    EXPECT_THROW(ParallelFor(100,
                             [](std::size_t i, std::size_t) {
                                 if (i == 40)
                                     throw std::runtime_error("row 40");
                             }),
                 std::runtime_error);
    for (const std::size_t failing : {std::size_t{0}, std::size_t{700}, std::size_t{2999}}) {
        SCOPED_TRACE(failing);
        std::string text;
        EXPECT_THROW(AppendInParallel(text, 3000,
                                      [&](std::size_t i, std::string& rows) {
                                          if (i == failing)
                                              throw std::runtime_error("row");
                                          rows += std::to_string(i) + "\n";
                                      }),
                     std::runtime_error);
        EXPECT_LT(text.size(), 5 * failing + 1);
    }
}

} // namespace
} // namespace mlstim
