/*
 * Carries the cluster node's settings between memory and the XML storage. Load turns an unusable
 * port, connect flag or password into its default, and Save writes the password only in sealed
 * form. The callsign takes no part in either direction, so whoever calls Load has to fill it in
 * afterwards.
 */
#include "cluster/ClusterSettings.h"

#include "settings/PasswordProtection.h"
#include "settings/SettingsStore.h"

#include <optional>

namespace quendra::cluster {

namespace {
const QString kHost = QStringLiteral("DXCluster/Host");
const QString kPort = QStringLiteral("DXCluster/Port");
const QString kPassword = QStringLiteral("DXCluster/Password");
const QString kConnect = QStringLiteral("DXCluster/Connect");
} // namespace

TClusterSettings TClusterSettings::Load(TXmlFileStorage& Storage)
{
    TClusterSettings settings;
    settings.Host = Storage.ReadString(kHost).value_or(QString()).trimmed();
    bool ok = false;
    const int port = Storage.ReadString(kPort).value_or(QString()).trimmed().toInt(&ok);
    // Text such as "abc", "0" or "70000" ends as 0, for which Complete() is false.
    settings.Port = ok && port > 0 && port < 65536 ? port : 0;
    try {
        settings.Connect = Storage.ReadBool(kConnect).value_or(false);
    } catch (const ESettingsError&) {
        settings.Connect = false; // no truth value: not connected at start
    }
    try {
        settings.Password = UnprotectPassword(Storage.ReadString(kPassword).value_or(QString()));
    } catch (const EPasswordProtectionError&) {
        // Sealed under another user's key: the user types it again.
        settings.Password.clear();
    }
    return settings;
}

QString TClusterSettings::Save(TXmlFileStorage& Storage) const
{
    // Stays empty when sealing fails: the password write below is then skipped, while host, port
    // and connect are still stored.
    std::optional<QString> sealed;
    QString notSealed;
    try {
        sealed = ProtectPassword(Password);
    } catch (const EPasswordProtectionError& e) {
        // Never in clear: the file keeps what it had.
        notSealed = QString::fromUtf8(e.what());
    }
    TXmlFileStorage::TBatch batch(Storage);
    Storage.WriteString(kHost, Host.trimmed());
    Storage.WriteString(kPort, Port > 0 ? QString::number(Port) : QString());
    if (sealed)
        Storage.WriteString(kPassword, *sealed);
    Storage.WriteBool(kConnect, Connect);
    return notSealed;
}

} // namespace quendra::cluster
