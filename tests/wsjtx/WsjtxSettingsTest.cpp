/*
 * Saves listener settings to an XML file in a temporary directory and loads them again, then
 * checks that unusable stored values fall back to the defaults.
 */
#include "wsjtx/WsjtxSettings.h"

#include "settings/SettingsStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::wsjtx;

TEST(WsjtxSettings, KeptInSettingsXmlAndBadValuesKeepTheDefaults)
{
    QTemporaryDir dir;
    TXmlFileStorage storage(dir.filePath("settings.xml"));
    // The file does not exist yet, so loading has to give the defaults.
    EXPECT_EQ(TWsjtxSettings::Load(storage), TWsjtxSettings{});
    EXPECT_EQ(TWsjtxSettings{}.ListenOptions().Port, 2237);
    EXPECT_TRUE(TWsjtxSettings{}.ListenOptions().Group.isNull());

    TWsjtxSettings settings;
    settings.Port = 2238;
    settings.MulticastGroup = "224.0.0.1";
    settings.HighlightNew = true;
    settings.Save(storage);
    // A second storage object on the same path has to get the values from the file, not from the
    // first one's memory.
    TXmlFileStorage again(dir.filePath("settings.xml"));
    EXPECT_EQ(TWsjtxSettings::Load(again), settings);
    EXPECT_EQ(settings.ListenOptions().Group, QHostAddress("224.0.0.1"));

    // 70000 exceeds 65535, the highest UDP port.
    storage.WriteString("WSJTX/Port", "70000");
    storage.WriteString("WSJTX/Address", "../../etc");
    storage.WriteString("WSJTX/MulticastGroup", "192.168.1.1"); // no group
    storage.WriteString("WSJTX/HighlightNew", "vielleicht");
    const TWsjtxSettings read = TWsjtxSettings::Load(storage);
    EXPECT_EQ(read.Port, 2237);
    EXPECT_EQ(read.Address, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(read.MulticastGroup.isEmpty());
    EXPECT_FALSE(read.HighlightNew);
}
