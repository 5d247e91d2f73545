#include "experiment/parallel_for.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace mlstim {
namespace {

// The rows come after what the text held, in index order, whatever the
// number of rows against the runs they are split into (fewer rows than
// runs, not a multiple of them, many more).
TEST(AppendInParallel, KeepsTheTextAndTheRowsInOrder)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{17}, std::size_t{1001}}) {
        SCOPED_TRACE(count);
        std::string expected = "header\n";
        for (std::size_t i = 0; i < count; ++i)
            expected += std::to_string(i) + (i % 3 ? ",\n" : ",,\n");
        std::string text = "header\n";
        AppendInParallel(text, count, [](std::size_t i, std::string& rows) {
            rows += std::to_string(i) + (i % 3 ? ",\n" : ",,\n");
        });
        EXPECT_EQ(text, expected);
    }
}

// A row that fails stops the rest and its error reaches the caller.
TEST(ParallelFor, RaisesTheFirstFailure)
{
    EXPECT_THROW(ParallelFor(100,
                             [](std::size_t i, std::size_t) {
                                 if (i == 40)
                                     throw std::runtime_error("row 40");
                             }),
                 std::runtime_error);
}

} // namespace
} // namespace mlstim
