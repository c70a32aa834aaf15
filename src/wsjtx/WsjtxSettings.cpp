#include "wsjtx/WsjtxSettings.h"

#include "settings/SettingsStore.h"

namespace quendra::wsjtx {

namespace {

const QString kElement = QStringLiteral("WSJTX");

QString Path(const char* Name)
{
    return kElement + u'/' + QLatin1StringView(Name);
}

bool Bool(TXmlFileStorage& Storage, const char* Name, bool Default)
{
    try {
        return Storage.ReadBool(Path(Name)).value_or(Default);
    } catch (const ESettingsError&) {
        return Default; // a value that is no truth value
    }
}

} // namespace

TWsjtxSettings& TWsjtxSettings::Defaults()
{
    static TWsjtxSettings defaults;
    return defaults;
}

TWsjtxSettings TWsjtxSettings::Load(TXmlFileStorage& Storage)
{
    TWsjtxSettings settings = Defaults();
    settings.Enabled = Bool(Storage, "Enabled", settings.Enabled);
    settings.HighlightNew = Bool(Storage, "HighlightNew", settings.HighlightNew);
    if (const std::optional<QString> address = Storage.ReadString(Path("Address"))) {
        const QHostAddress host(address->trimmed());
        if (!host.isNull())
            settings.Address = host.toString();
    }
    if (const std::optional<QString> port = Storage.ReadString(Path("Port"))) {
        bool ok = false;
        const int value = port->trimmed().toInt(&ok);
        if (ok && value > 0 && value <= 65535)
            settings.Port = value;
    }
    if (const std::optional<QString> group = Storage.ReadString(Path("MulticastGroup"))) {
        const QHostAddress host(group->trimmed());
        if (host.isMulticast() && host.protocol() == QAbstractSocket::IPv4Protocol)
            settings.MulticastGroup = host.toString();
    }
    return settings;
}

void TWsjtxSettings::Save(TXmlFileStorage& Storage) const
{
    TXmlFileStorage::TBatch batch(Storage);
    Storage.WriteBool(Path("Enabled"), Enabled);
    Storage.WriteString(Path("Address"), Address);
    Storage.WriteString(Path("Port"), QString::number(Port));
    Storage.WriteString(Path("MulticastGroup"), MulticastGroup);
    Storage.WriteBool(Path("HighlightNew"), HighlightNew);
}

TListenOptions TWsjtxSettings::ListenOptions() const
{
    TListenOptions options;
    options.Address = QHostAddress(Address);
    if (options.Address.isNull())
        options.Address = QHostAddress(QHostAddress::LocalHost);
    options.Port = std::uint16_t(Port);
    if (!MulticastGroup.isEmpty())
        options.Group = QHostAddress(MulticastGroup);
    return options;
}

} // namespace quendra::wsjtx
