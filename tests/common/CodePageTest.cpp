/*
 * Checks the conversion between QString and the bytes of the German Windows code page in both
 * directions, including characters the page lacks and embedded zero bytes.
 */
#include "common/CodePage.h"

#include <gtest/gtest.h>

namespace quendra {
namespace {

TEST(CodePage, WritesOneBytePerCharacterAndQuestionMarksForWhatItLacks)
{
    struct Case
    {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"plain", QStringLiteral("DL1ABC"), "DL1ABC"},
        {"umlauts and euro", QStringLiteral("äöüß€"), "\xE4\xF6\xFC\xDF\x80"},
        {"missing letters", QStringLiteral("Łódź"),
         "?\xF3"
         "d?"},
        {"beyond 16 bits is one character", QStringLiteral("a\U0001F600b"), "a?b"},
        // The converter marks what it lacks with 0x1A; a real 0x1A must stay one.
        {"real substitute control", QStringLiteral("Ω\x1A"), "?\x1A"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the report.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToAnsi(c.text), c.bytes);
    }
}

TEST(CodePage, ReadsTheBytesOfGermanWindowsFiles)
{
    // The literal is split after \xDF because the following "e" would be read as another hex
    // digit.
    EXPECT_EQ(FromAnsi(QByteArray("Stra\xDF"
                                  "e \x80 \x84Zitat\x93")),
              QStringLiteral("Straße € „Zitat“"));
    // The length is given explicitly, since a zero byte would end a C string after "ab".
    EXPECT_EQ(FromAnsi(QByteArrayView("ab\0cd", 5)),
              QString(QStringLiteral("ab")) + QChar(0) + "cd");
}

} // namespace
} // namespace quendra
