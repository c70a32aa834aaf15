#include "settings/PasswordProtection.h"
#include "settings/SettingsStore.h"
#include "settings/FormStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include "FaultInjection.h"
#include "OwnHome.h"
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

TEST(SettingsStore, WriteFailureIsReportedAndKeepsTheFile)
{
    QTemporaryDir dir;
    TXmlFileStorage nowhere(dir.filePath("missing/folder/s.xml"));
    EXPECT_THROW(nowhere.WriteString("F/a", "1"), ESettingsError);

    test::TSmallDisk disk("64k");
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    const QString file = disk.FilePath("settings.xml");
    TXmlFileStorage store(file);
    store.WriteString("MainForm/owncallsign.Text", "DL1ABC");
    const QByteArray before = ReadAll(file);
    disk.Fill();
    try {
        store.WriteString("MainForm/owncallsign.Text", "DL9XYZ, now a longer callsign");
        FAIL() << "a full disk was reported as success";
    } catch (const ESettingsError& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("können nicht gespeichert werden"))) << e.what();
        EXPECT_TRUE(message.contains(QStringLiteral("kein Platz"))) << e.what();
    }
    EXPECT_EQ(ReadAll(file), before);
}

// A damaged settings file is only replaced once its copy is safe.
TEST(SettingsStore, DamagedFileStaysWhenItsCopyFails)
{
    const QByteArray damaged = "<Configuration><MainForm>kaputt";
    {
        SCOPED_TRACE("a folder in the copy's place");
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.xml");
        WriteAll(file, damaged);
        ASSERT_TRUE(QDir(dir.path()).mkdir("settings.xml.defekt"));
        TXmlFileStorage store(file);
        try {
            store.WriteString("MainForm/owncallsign.Text", "DL1ABC");
            FAIL() << "the damaged file was replaced without its copy";
        } catch (const ESettingsError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("gesichert"))) << e.what();
        }
        EXPECT_EQ(ReadAll(file), damaged);
    }
    {
        SCOPED_TRACE("a full disk");
        test::TSmallDisk disk("64k");
        if (!disk.Ok())
            GTEST_SKIP() << disk.Why().toStdString();
        const QString file = disk.FilePath("settings.xml");
        WriteAll(file, damaged);
        disk.Fill();
        TXmlFileStorage store(file);
        EXPECT_THROW(store.WriteString("MainForm/owncallsign.Text", "DL1ABC"), ESettingsError);
        EXPECT_EQ(ReadAll(file), damaged);
        EXPECT_FALSE(QFile::exists(file + ".defekt"));
    }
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

using quendra::test::TOwnHome;

TEST(PasswordProtection, KeyFileIsMadeOnceAndNeverReplaced)
{
    TOwnHome home;
    const QString sealed = ProtectPassword("geheim");
    const QByteArray key = ReadAll(PasswordKeyFile());
    ASSERT_EQ(key.size(), 32);
    EXPECT_EQ(UnprotectPassword(ProtectPassword("zwei")), "zwei");
    EXPECT_EQ(ReadAll(PasswordKeyFile()), key);
    EXPECT_EQ(UnprotectPassword(sealed), "geheim");
    EXPECT_EQ(QDir(QFileInfo(PasswordKeyFile()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"password.key"});
}

// Whatever is wrong with the key file, the other settings are saved, the stored password is
// left as it was, and the caller learns why.
TEST(FormStore, PasswordThatCannotBeSealedIsLeftAndTheRestSaved)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& keyFile)> spoil;
    } cases[] = {
        {"damaged key file", [](const QString& key) {
             QDir().mkpath(QFileInfo(key).path());
             WriteAll(key, "short");
         }},
        {"a file in the key folder's place", [](const QString& key) {
             const QString folder = QFileInfo(key).path();
             QDir().mkpath(QFileInfo(folder).path());
             WriteAll(folder, "not a folder");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOwnHome home;
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.xml");
        const QByteArray storedPassword = "aesgcm1:AAAAsealedEarlier";
        WriteAll(file, "<Configuration><MainForm><rufboxPassword.Text>" + storedPassword +
                           "</rufboxPassword.Text></MainForm></Configuration>");
        c.spoil(PasswordKeyFile());

        QWidget form;
        form.setObjectName("MainForm");
        QLineEdit password(&form), callsign(&form);
        password.setObjectName("rufboxPassword");
        callsign.setObjectName("owncallsign");
        password.setText("neues Passwort");
        callsign.setText("DL1ABC");
        TXmlFileStorage storage(file);
        TFormStore store(form, storage);
        store.AddProtectedText(password);
        store.AddText(callsign);

        const QString why = store.SaveFormPlacement();
        EXPECT_TRUE(why.startsWith(QStringLiteral("Das Passwort kann nicht geschützt werden"))) << why.toStdString();
        TXmlFileStorage reread(file);
        EXPECT_EQ(reread.ReadString("MainForm/owncallsign.Text"), "DL1ABC");
        EXPECT_EQ(reread.ReadString("MainForm/rufboxPassword.Text"), QString::fromLatin1(storedPassword));
        EXPECT_FALSE(ReadAll(file).contains("neues Passwort"));
    }
}
