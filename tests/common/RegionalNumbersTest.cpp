#include "common/RegionalNumbers.h"

#include "RegionalSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quendra;

// Numbers the user reads use the regional decimal separator and never group thousands: a
// distance above 1000 km must not read "1.234,50".
TEST(RegionalNumbers, DecimalCommaAndNoThousandsSeparator)
{
    EXPECT_EQ(FixedToText(1234.5, 2), "1234,50");
    EXPECT_EQ(FixedToText(-180, 3), "-180,000");
    EXPECT_EQ(FixedToText(501.9675, 2), "501,97");
    EXPECT_EQ(FloatToText(52.5), "52,5");
    EXPECT_EQ(FloatToText(40.0 / 3), "13,3333333333333");
    EXPECT_EQ(FloatToText(12345.25), "12345,25");
}

// Only the separator is regional: ASCII digits, '-' and no exponent under every setting, even
// where the region itself writes U+2212, native digits or "1E-05".
TEST(RegionalNumbers, OnlyTheDecimalSeparatorFollowsTheRegion)
{
    struct Case
    {
        double value;
        const char* text; // '#' stands for the regional separator
    };
    const Case floats[] = {
        {-120.9375, "-120#9375"},
        {0.00001, "0#00001"},
        {-1.25e-7, "-0#000000125"},
        {2.0 / 3 * 1e-3, "0#000666666666666667"},
        {123456789012345678.0, "123456789012346000"},
        {1e20, "100000000000000000000"},
        {-13, "-13"},
        {0, "0"},
        {1.5, "1#5"},
    };
    for (const char* name : test::kNumberLocales) {
        const QLocale region(QString::fromLatin1(name));
        const test::TScopedLocale scope(region);
        const QString separator = region.decimalPoint();
        ASSERT_EQ(separator.size(), 1) << name;
        for (const Case& c : floats) {
            const QString expected = QString::fromLatin1(c.text).replace(u'#', separator);
            EXPECT_EQ(FloatToText(c.value), expected) << name << " " << c.text;
        }
        EXPECT_EQ(FixedToText(-180, 3), "-180" + separator + "000") << name;
        EXPECT_EQ(FixedToText(1234.5, 2), "1234" + separator + "50") << name;
        EXPECT_EQ(FixedToText(0.004, 2), "0" + separator + "00") << name;
    }
    // Values that are no number at all stay readable words.
    EXPECT_EQ(FloatToText(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(FloatToText(-std::numeric_limits<double>::infinity()), "-inf");
}

// The readouts write numbers into buffers of their own; the texts must be FixedToText's.
TEST(RegionalNumbers, WriteFixedWritesWhatFixedToTextGives)
{
    char16_t text[32];
    for (const QString& separator : {QStringLiteral(","), QStringLiteral("."), QStringLiteral("٫")})
        for (const double value :
             {0.0, -0.0, -0.0004, 13.4004999, -180.0, 501.9675, 1234.5,
              std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
            for (const int decimals : {0, 1, 3}) {
                const int n = WriteFixed(value, decimals, separator, text, 32);
                QString expected = FixedToText(value, decimals);
                expected.replace(DecimalSeparator(), separator);
                EXPECT_EQ(QString(reinterpret_cast<const QChar*>(text), n), expected)
                    << value << " " << decimals;
            }
    // Too small a buffer takes nothing rather than a cut number.
    EXPECT_EQ(WriteFixed(1234.5, 2, u",", text, 6), -1);
    EXPECT_EQ(WriteFixed(1234.5, 2, u",", text, 7), 7);
}
