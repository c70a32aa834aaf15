/*
 * Checks that the cluster settings survive two round trips: through an XML settings file and
 * through the fields of the panel. The first test saves, looks at the raw bytes on disk, reads the
 * values back through a second storage and then damages them. The second fills the panel, edits a
 * field and follows what the buttons do to the settings.
 */
#include "cluster/ClusterSettings.h"
#include "cluster/ClusterClient.h"
#include "cluster/ClusterSettingsPanel.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quendra;
using namespace quendra::cluster;

namespace {

TEST(ClusterSettings, ThePasswordIsStoredSealedNeverInClear)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.xml"));
    TXmlFileStorage storage(file);
    EXPECT_EQ(TClusterSettings::Load(storage), TClusterSettings());

    // The fields are given by position: the port is second, the password fourth and Connect last.
    const TClusterSettings settings{QStringLiteral("dxc.example.org"), 7300, QString(),
                                    QStringLiteral("Kn0ten-Geheimnis"), true};
    EXPECT_EQ(settings.Save(storage), QString());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray xml = written.readAll();
    EXPECT_FALSE(xml.contains("Kn0ten-Geheimnis"));
    EXPECT_TRUE(xml.contains(kProtectedPrefix));
    // A second storage on the same path, so that the comparison rests on what the first one wrote
    // and not on what it still holds in memory.
    TXmlFileStorage again(file);
    EXPECT_EQ(TClusterSettings::Load(again), settings);

    // A port that is no port reads as none; a sealed value that cannot be opened as no password.
    again.WriteString(QStringLiteral("DXCluster/Port"), QStringLiteral("70000"));
    again.WriteString(QStringLiteral("DXCluster/Password"),
                      QLatin1String(kProtectedPrefix) + QStringLiteral("AAAA"));
    // 70000 lies above 65535, the highest TCP port. The result has to be 0, not the number cut to
    // 16 bits, which would be 4464.
    const TClusterSettings damaged = TClusterSettings::Load(again);
    EXPECT_EQ(damaged.Port, 0);
    EXPECT_FALSE(damaged.Complete());
    EXPECT_TRUE(damaged.Password.isEmpty());
}

TEST(ClusterSettings, ThePanelShowsAndTakesWhatIsEntered)
{
    TClusterClient client;
    TClusterSettingsPanel panel(client);
    panel.Show({QStringLiteral("dxc.example.org"), 7300, QString(), QStringLiteral("x"), false});
    auto* port = panel.findChild<QLineEdit*>(QStringLiteral("ClusterPort"));
    auto* password = panel.findChild<QLineEdit*>(QStringLiteral("ClusterPassword"));
    ASSERT_TRUE(port && password);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    port->setText(QStringLiteral("8000"));
    std::optional<TClusterSettings> clicked;
    QObject::connect(&panel, &TClusterSettingsPanel::ConnectClicked,
                     [&](const TClusterSettings& Settings) { clicked = Settings; });
    panel.findChild<QPushButton*>(QStringLiteral("ClusterConnect"))->click();
    ASSERT_TRUE(clicked);
    // Connect went in as false and comes out as true: the click itself sets it, together with the
    // edited port.
    EXPECT_EQ(*clicked, (TClusterSettings{QStringLiteral("dxc.example.org"), 8000, QString(),
                                          QStringLiteral("x"), true}));
    panel.findChild<QPushButton*>(QStringLiteral("ClusterDisconnect"))->click();
    EXPECT_FALSE(panel.Entered().Connect);
}

} // namespace
