#include "logbook/RegionalDateTime.h"

#include "RegionalSettings.h"

#include <gtest/gtest.h>

namespace quendra::logbook {
namespace {

// Logs kept under other regional settings write days, months and hours without leading zeros.
TEST(RegionalDateTime, ReadsGermanTextsWithOrWithoutLeadingZeros)
{
    const std::pair<const char*, QDate> dates[] = {
        {"14.12.2023", QDate(2023, 12, 14)}, {"1.1.2024", QDate(2024, 1, 1)},
        {"01.01.24", QDate(2024, 1, 1)},     {"1.1.24", QDate(2024, 1, 1)},
        {" 5.03.2024 ", QDate(2024, 3, 5)},
    };
    for (const auto& [text, date] : dates) {
        try {
            EXPECT_EQ(StrToDate(QString::fromLatin1(text)), date) << text;
        } catch (const EConvertError& e) {
            ADD_FAILURE() << text << ": " << e.what();
        }
    }
    const std::pair<const char*, QTime> times[] = {
        {"14:30:00", QTime(14, 30)},
        {"9:05:07", QTime(9, 5, 7)},
        {"9:05", QTime(9, 5)},
    };
    for (const auto& [text, time] : times) {
        try {
            EXPECT_EQ(StrToTime(QString::fromLatin1(text)), time) << text;
        } catch (const EConvertError& e) {
            ADD_FAILURE() << text << ": " << e.what();
        }
    }
    // Years outside 1..9999: Qt itself reads a signed year or a year 0.
    for (const char* bad : {"", "32.12.2023", "1.2.-2026", "01.02.-0001", "1.1.0000",
                            "1.1.10000", "1.1.-26"})
        EXPECT_THROW(StrToDate(QString::fromLatin1(bad)), EConvertError) << bad;
    EXPECT_EQ(StrToDate(QStringLiteral("31.12.9999")), QDate(9999, 12, 31));
    EXPECT_EQ(StrToDate(QStringLiteral("1.1.0001")), QDate(1, 1, 1));
    for (const char* bad : {"", "25:00:00", "14.30", "Rufzeichen"})
        EXPECT_THROW(StrToTime(QString::fromLatin1(bad)), EConvertError) << bad;
}

// A log kept under one regional setting is read under any other: every form the date edit
// writes under C, German, English, British and Swedish settings.
TEST(RegionalDateTime, ReadsTheFormsOfOtherRegionalSettingsWhateverTheSettingNow)
{
    const std::pair<const char*, QDate> dates[] = {
        {"14.12.2023", QDate(2023, 12, 14)}, {"14 Dec 2023", QDate(2023, 12, 14)},
        {"2 Jan 2027", QDate(2027, 1, 2)},   {"2023-12-14", QDate(2023, 12, 14)},
        {"12/14/2023", QDate(2023, 12, 14)}, {"12/14/23", QDate(2023, 12, 14)},
        {"14/12/2023", QDate(2023, 12, 14)},
    };
    const std::pair<const char*, QTime> times[] = {
        {"14:30:00", QTime(14, 30)},   {"2:30:05 PM", QTime(14, 30, 5)},
        {"2:30 PM", QTime(14, 30)},    {"12:05:00 AM", QTime(0, 5)},
        {"14.30.00", QTime(14, 30)},   {"9:05", QTime(9, 5)},
    };
    for (const char* name : {"C", "de_DE", "en_US", "en_GB", "sv_SE", "fi_FI"}) {
        test::TScopedLocale region{QLocale(QString::fromLatin1(name))};
        // What the edits write under this setting reads back under every other one.
        const TDateTimeReader read;
        for (const auto& [text, date] : dates) {
            try {
                EXPECT_EQ(read.Date(QString::fromLatin1(text)), date) << name << ": " << text;
            } catch (const EConvertError& e) {
                ADD_FAILURE() << name << ": " << e.what();
            }
        }
        for (const auto& [text, time] : times) {
            try {
                EXPECT_EQ(read.Time(QString::fromLatin1(text)), time) << name << ": " << text;
            } catch (const EConvertError& e) {
                ADD_FAILURE() << name << ": " << e.what();
            }
        }
        const QLocale here;
        const QDate day(2027, 1, 2);
        EXPECT_EQ(StrToDate(here.toString(day, ShortDateFormat())), day) << name;
        EXPECT_EQ(StrToTime(here.toString(QTime(23, 59, 58), LongTimeFormat())),
                  QTime(23, 59, 58))
            << name;
    }
}

} // namespace
} // namespace quendra::logbook
