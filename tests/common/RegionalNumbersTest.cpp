#include "common/RegionalNumbers.h"

#include <gtest/gtest.h>

using namespace quendra;

// Numbers the user reads use the regional decimal separator and never group thousands: a
// distance above 1000 km must not read "1.234,50".
TEST(RegionalNumbers, DecimalCommaAndNoThousandsSeparator)
{
    EXPECT_EQ(FixedToText(1234.5, 2), "1234,50");
    EXPECT_EQ(FixedToText(-180, 3), "-180,000");
    EXPECT_EQ(FloatToText(52.5), "52,5");
    EXPECT_EQ(FloatToText(40.0 / 3), "13,3333333333333");
    EXPECT_EQ(FloatToText(12345.25), "12345,25");
}
