#pragma once
// Where the program listens for WSJT-X and JTDX, and what it tells them; kept in settings.xml
// under "WSJTX".

#include "wsjtx/WsjtxListener.h"

#include <QString>

namespace quendra {
class TXmlFileStorage;
}

namespace quendra::wsjtx {

struct TWsjtxSettings
{
    bool Enabled = true;
    QString Address = QStringLiteral("127.0.0.1"); // unicast: the address listened on
    int Port = 2237; // 0 (only as a default): a free one
    QString MulticastGroup; // e.g. "224.0.0.1"; empty: unicast
    bool HighlightNew = false; // mark new countries in WSJT-X's own window

    bool operator==(const TWsjtxSettings&) const = default;

    // The values a file without them gives; tests of the window set port 0 (a free one), so
    // that no test takes WSJT-X's port.
    static TWsjtxSettings& Defaults();

    // What is stored; a missing or unusable value keeps its default (an address that is
    // none, a port outside 1..65535, a group that is no multicast address). Raises
    // ESettingsError when the file cannot be read.
    static TWsjtxSettings Load(TXmlFileStorage& Storage);
    void Save(TXmlFileStorage& Storage) const;

    TListenOptions ListenOptions() const;
};

} // namespace quendra::wsjtx
