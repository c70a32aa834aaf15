#pragma once
// How the program reaches its DX cluster node, as the user set it; kept in settings.xml under
// "DXCluster". The password is stored sealed (as the callsign service's is), never in clear.

#include <QString>

namespace quendra {
class TXmlFileStorage;
}

namespace quendra::cluster {

struct TClusterSettings
{
    QString Host;
    int Port = 0;         // 0: no node set
    QString Callsign;     // the login; the program's own callsign
    QString Password;     // in clear in memory only; empty: the node asks for none
    bool Connect = false; // connected when the program ended: connect again at start

    bool operator==(const TClusterSettings&) const = default;
    bool Complete() const { return !Host.trimmed().isEmpty() && Port > 0 && Port < 65536; }

    // Reads what is stored (the callsign is not: it is the program's own); missing values keep
    // their defaults, a password that cannot be opened reads as empty. Raises ESettingsError
    // when the file cannot be read.
    static TClusterSettings Load(TXmlFileStorage& Storage);
    // Returns why the password could not be sealed (the stored one is then kept as it was),
    // empty otherwise. Raises ESettingsError.
    QString Save(TXmlFileStorage& Storage) const;
};

} // namespace quendra::cluster
