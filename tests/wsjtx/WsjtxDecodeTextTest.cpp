/*
 * Runs a table of decoded message texts through ReadDecodeText and compares the three results:
 * whether the text is a general call, who sends it, and the sender's locator.
 */
#include "wsjtx/WsjtxDecodeText.h"

#include <gtest/gtest.h>

using namespace quendra::wsjtx;

TEST(WsjtxDecodeText, NamesTheSenderAndItsLocator)
{
    const struct
    {
        const char* Message;
        // QRZ counts as a general call like CQ, but a bare CQ with no call sign after it does not.
        bool Cq;
        const char* Caller;
        // Empty for a report, for RR73, which has the shape of a locator, and for ZZ99, whose
        // letters lie beyond the last field, R.
        const char* Locator;
    } cases[] = {
        {"CQ JA1XYZ PM95", true, "JA1XYZ", "PM95"},
        {"CQ DX JA1XYZ PM95", true, "JA1XYZ", "PM95"},
        {"CQ POTA K1ABC FN42", true, "K1ABC", "FN42"},
        {"CQ 290 K1ABC FN42", true, "K1ABC", "FN42"},
        {"QRZ DL1ABC JO62", true, "DL1ABC", "JO62"},
        {"CQ DL1ABC/P", true, "DL1ABC/P", ""},
        {"CQ <DL1ABC/P> JO62", true, "DL1ABC/P", "JO62"},
        {"cq ja1xyz pm95", true, "JA1XYZ", "PM95"},
        {"DL1ABC JA1XYZ PM95", false, "JA1XYZ", "PM95"},
        {"DL1ABC JA1XYZ -12", false, "JA1XYZ", ""},
        {"DL1ABC JA1XYZ RR73", false, "JA1XYZ", ""},
        {"DL1ABC <...> R-05", false, "", ""},
        {"TNX BOB 73 GL", false, "", ""},
        {"CQ", false, "", ""},
        {"", false, "", ""},
        {"DL1ABC JA1XYZ ZZ99", false, "JA1XYZ", ""},
    };
    for (const auto& c : cases) {
        const TDecodeText text = ReadDecodeText(QString::fromLatin1(c.Message));
        EXPECT_EQ(text.Cq, c.Cq) << c.Message;
        EXPECT_EQ(text.Caller, QString::fromLatin1(c.Caller)) << c.Message;
        EXPECT_EQ(text.Locator, QString::fromLatin1(c.Locator)) << c.Message;
    }
}
