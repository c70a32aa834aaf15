#include "settings/PasswordProtection.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestFiles.h"

using namespace quendra;

using quendra::test::ReadAll;
using quendra::test::WriteAll;

TEST(SettingsStore, ValuesRoundTripAndNamesAreMadeValid)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("settings.xml");
    {
        TXmlFileStorage store(file);
        store.WriteString("MainForm/owncallsign.Text", QStringLiteral("DL1ÄBC <&>"));
        store.WriteString("MainForm/odd name:1/x", "y");
        store.WriteBool("MainForm/saveomdata.Checked", true);
        EXPECT_EQ(TXmlFileStorage::ElementName("1 a:b/c"), "__a_b_c");
    }
    TXmlFileStorage store(file);
    EXPECT_EQ(store.ReadString("MainForm/owncallsign.Text"), QStringLiteral("DL1ÄBC <&>"));
    EXPECT_EQ(store.ReadString("MainForm/odd_name_1/x"), "y");
    EXPECT_EQ(store.ReadBool("MainForm/saveomdata.Checked"), true);
    EXPECT_EQ(store.ReadString("MainForm/missing"), std::nullopt);
    EXPECT_TRUE(ReadAll(file).contains("<saveomdata.Checked>TRUE</saveomdata.Checked>"));
}

TEST(SettingsStore, BooleansReadTheUsualSpellings)
{
    QTemporaryDir dir;
    TXmlFileStorage store(dir.filePath("s.xml"));
    const struct
    {
        const char* text;
        std::optional<bool> value;
    } cases[] = {{"TRUE", true}, {"YES", true}, {"Y", true}, {"yes", true},
                 {"FALSE", false}, {"NO", false}, {"N", false}, {"n", false}};
    for (const auto& c : cases) {
        store.WriteString("F/b", QString::fromLatin1(c.text));
        EXPECT_EQ(store.ReadBool("F/b"), c.value) << c.text;
    }
    store.WriteString("F/b", "1");
    EXPECT_THROW(store.ReadBool("F/b"), ESettingsError);
}

TEST(SettingsStore, FileChangedOnDiskIsReadAgain)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("s.xml");
    TXmlFileStorage store(file);
    store.WriteString("F/a", "alt");
    EXPECT_EQ(store.ReadString("F/a"), "alt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Configuration><F><a>neu, und l\xC3\xA4nger</a></F></Configuration>");
    }
    EXPECT_EQ(store.ReadString("F/a"), QStringLiteral("neu, und länger"));
}

TEST(SettingsStore, BatchWritesOnceAtTheEnd)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("s.xml");
    TXmlFileStorage store(file);
    {
        TXmlFileStorage::TBatch batch(store);
        store.WriteString("F/a", "1");
        EXPECT_FALSE(QFile::exists(file));
        store.WriteString("F/b", "2");
    }
    EXPECT_TRUE(ReadAll(file).contains("<b>2</b>"));
}

TEST(SettingsStore, WriteFailureIsReported)
{
    QTemporaryDir dir;
    TXmlFileStorage store(dir.filePath("missing/folder/s.xml"));
    EXPECT_THROW(store.WriteString("F/a", "1"), ESettingsError);
}

TEST(PasswordProtection, SealsAndOpensAndRefusesTampering)
{
    QStandardPaths::setTestModeEnabled(true);
    const QString secret = QStringLiteral("p;a&s=s#w%rt ö");
    const QString sealed = ProtectPassword(secret);
    EXPECT_TRUE(IsProtectedPassword(sealed));
    EXPECT_FALSE(sealed.contains(QStringLiteral("p;a&s")));
    EXPECT_NE(ProtectPassword(secret), sealed); // fresh nonce every time
    EXPECT_EQ(UnprotectPassword(sealed), secret);
    EXPECT_EQ(UnprotectPassword(QStringLiteral("klartext")), "klartext");
    EXPECT_EQ(ProtectPassword(QString()), QString());
    EXPECT_EQ(QFile::permissions(PasswordKeyFile()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);

    QString tampered = sealed; // one character inside the cipher text changed
    const qsizetype at = QLatin1String(kProtectedPrefix).size() + 20;
    tampered[at] = tampered[at] == u'A' ? u'B' : u'A';
    EXPECT_THROW(UnprotectPassword(tampered), EPasswordProtectionError);
    EXPECT_THROW(UnprotectPassword(QLatin1String(kProtectedPrefix) + "AAAA"), EPasswordProtectionError);
}
