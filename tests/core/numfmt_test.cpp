/*
 * Pins down how numbers become text and integers. Two-decimal text rounds exact halves away from
 * zero, while integer rounding sends them to the even neighbour, so the two must not be swapped.
 * Scaled integers are written out with a fixed or trimmed number of places. Each test runs a table
 * of cases, followed by single checks for separators or extreme values.
 */
#include <gtest/gtest.h>

#include "core/format/numfmt.h"

using namespace vennaro;

TEST(FormatFixed2, RoundsExactHalvesAwayFromZeroAndEverythingElseToNearest)
{
    struct Case {
        long double value;
        const char* text;
    };
    // The value 2^61 + 0.25 needs 64 significant bits, so its row depends on a long double wider
    // than a double. The 2.675 has no L on purpose: the double's error is what the row tests.
    const Case cases[] = {
        {0.0L, "0.00"},
        {0.125L, "0.13"},  // exact half: away from zero (printf gives 0.12)
        {0.375L, "0.38"},
        {78.125L, "78.13"},
        {2.625L, "2.63"},
        {-0.125L, "-0.13"},
        {-78.875L, "-78.88"},
        {2.675, "2.67"},  // the double lies just below the half
        {0.124999999L, "0.12"},
        {0.0049L, "0.00"},
        {-0.001L, "0.00"},  // no "-0.00"
        {0.995L, "1.00"},
        {99.999L, "100.00"},
        {881.7398518518518L, "881.74"},
        {1e-4000L, "0.00"},  // far below a cent
        {4294967296.0L, "4294967296.00"},
        {0x1p61L + 0.25L, "2305843009213693952.25"},  // past the fast path's limit
        {1e20L, "100000000000000000000.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatFixed2(c.value), c.text);
    }
}

TEST(FormatFixed2, UsesTheGivenSeparatorAndNamesNonFiniteValues)
{
    EXPECT_EQ(formatFixed2(1234567.125L, ","), "1234567,13");  // no thousands separator
    // The literal is split because a hex escape takes in every hex digit that follows: "\xab50"
    // would be read as one escape.
    EXPECT_EQ(formatFixed2(0.5L, "\xd9\xab"), "0\xd9\xab"
                                              "50");  // multi-byte separator
    EXPECT_EQ(formatFixed2(std::numeric_limits<long double>::quiet_NaN()), "NAN");
    EXPECT_EQ(formatFixed2(-std::numeric_limits<long double>::infinity()), "-INF");
}

TEST(Rounding, HalvesGoToEvenAndTruncationDropsTheFraction)
{
    struct Case {
        long double value;
        std::int64_t rounded;
        std::int64_t truncated;
    };
    // Halves show the difference: 1.5 and 2.5 both round to 2, but truncate to 1 and 2.
    const Case cases[] = {
        {0.5L, 0, 0},
        {1.5L, 2, 1},
        {2.5L, 2, 2},
        {881.5L, 882, 881},
        {882.5L, 882, 882},
        {-0.5L, 0, 0},
        {-1.5L, -2, -1},
        {-2.7L, -3, -2},
        {2.4999999L, 2, 2},
        {743554.5L, 743554, 743554},
        {2996.9999999999L, 2997, 2996},
    };
    for (const auto& c : cases) {
        // The cast serves the failure message only; the checks use the full value.
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(roundHalfEven(c.value), c.rounded);
        EXPECT_EQ(truncateToInt(c.value), c.truncated);
    }
    // Values beyond 64 bits stop at the nearest limit, and NaN becomes 0.
    EXPECT_EQ(roundHalfEven(1e30L), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(truncateToInt(-1e30L), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(roundHalfEven(std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(DecimalText, WritesEveryPlaceOrOnlyTheOnesThatCount)
{
    const struct {
        // The value times 10^decimals: 4700 with 3 places is 4.700, and 5 with 2 places needs
        // zeros in front to give 0.05.
        std::uint64_t scaled;
        int decimals;
        bool trim;
        const char* expected;
    } cases[] = {
        {4700, 3, false, "4.700"}, {4700, 3, true, "4.7"}, {4000, 3, true, "4"},      {23976, 3, true, "23.976"},
        {5, 2, false, "0.05"},     {205, 2, true, "2.05"}, {0, 2, false, "0.00"},     {25, 1, false, "2.5"},
        {7, 0, false, "7"},        {7, 0, true, "7"},      {1000, 2, false, "10.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimalText(c.scaled, c.decimals, ".", c.trim), c.expected) << c.scaled << "/" << c.decimals;
    // Without the last argument nothing is trimmed, so the final zero stays.
    EXPECT_EQ(decimalText(4750, 3, ","), "4,750");
}
