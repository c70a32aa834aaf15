#include "osm/TilesProvider.h"

#include <QCryptographicHash>
#include <QStringList>

#include <random>
#include <stdexcept>

namespace quendra::osm {

namespace {

// Each thread draws from its own generator, so workers building URLs at once need no lock.
std::mt19937& RandomSource()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

int RandomBelow(int n)
{
    return std::uniform_int_distribution<int>(0, n - 1)(RandomSource());
}

QString GetRandomChoice(const QString& Token)
{
    const QStringList parts = Token.split(u'|'); // empty parts count as choices
    return parts.at(RandomBelow(int(parts.size())));
}

QString GetRandomCharInRange(const QString& Token)
{
    const QStringList parts = Token.split(u'-');
    // An empty side or a reversed range has no sensible draw: the token stays as written.
    if (parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return Token;
    const char16_t lo = parts.at(0).at(0).unicode();
    const char16_t hi = parts.at(1).at(0).unicode();
    if (hi < lo)
        return Token;
    return QString(QChar(char16_t(lo + RandomBelow(hi - lo + 1))));
}

} // namespace

QString TileCacheFolderName(const QString& Template)
{
    // The host is what a person recognises in the folder list; template tokens in it ("{s}.")
    // and anything a folder name should not hold are left out. The hash tells apart templates
    // of one host (paths, styles, ports).
    QString host = Template.section(QStringLiteral("://"), 1).section(u'/', 0, 0);
    host = host.section(u'@', -1).section(u':', 0, 0);
    QString cleaned;
    bool inToken = false;
    for (const QChar c : host) {
        if (c == u'{')
            inToken = true;
        else if (c == u'}')
            inToken = false;
        else if (!inToken && c.unicode() < 128 && (c.isLetterOrNumber() || c == u'.' || c == u'-'))
            cleaned += c.toLower();
    }
    while (cleaned.startsWith(u'.') || cleaned.startsWith(u'-'))
        cleaned.remove(0, 1);
    cleaned.truncate(64);
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("tiles");
    const QByteArray hash =
        QCryptographicHash::hash(Template.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return cleaned + u'-' + QString::fromLatin1(hash);
}

QString TTilesProvider::GetProperty(const QString&) const
{
    throw std::runtime_error("Getter for Properties not implemented");
}

void TTilesProvider::SetProperty(const QString&, const QString&)
{
    throw std::runtime_error("Setter for Properties not implemented");
}

TDummyTilesProvider::TDummyTilesProvider()
{
    MinZoomLevel = 0;
    MaxZoomLevel = 20;
    TilesCopyright = QStringLiteral("(c) Tile provider (loaded from offline)");
}

QString TDummyTilesProvider::GetTileURL(const TTile&) const
{
    return QString();
}

namespace {
std::vector<TTilesProviderClass>& Registry()
{
    static std::vector<TTilesProviderClass> registry;
    return registry;
}
} // namespace

void RegisterTilesProvider(const TTilesProviderClass& ProviderClass)
{
    auto& registry = Registry();
    for (const auto& known : registry)
        if (known == ProviderClass)
            return;
    registry.push_back(ProviderClass);
}

const std::vector<TTilesProviderClass>& TilesProviders()
{
    return Registry();
}

QString ReplaceTokens(const QString& Text, const QString& Open, const QString& Close,
                      const std::function<QString(const QString&)>& Callback)
{
    QString result;
    qsizetype copyPos = 0;
    qsizetype searchPos = 0;
    while (searchPos < Text.size()) {
        const qsizetype open = Text.indexOf(Open, searchPos);
        if (open < 0)
            break;
        const qsizetype close = Text.indexOf(Close, open + Open.size());
        if (close < 0)
            break;
        const QString token = Text.mid(open + Open.size(), close - open - Open.size());
        const QString replacement = Callback(token);
        result += QStringView(Text).mid(copyPos, open - copyPos);
        result += replacement;
        copyPos = searchPos = close + Close.size();
    }
    result += QStringView(Text).mid(copyPos);
    return result;
}

QString FormatTileURL(const QString& Template, const TTile& Tile, const TTilesProvider& Provider)
{
    return ReplaceTokens(Template, QStringLiteral("{"), QStringLiteral("}"),
                         [&](const QString& token) -> QString {
                             if (token == u"x")
                                 return QString::number(Tile.ParameterX);
                             if (token == u"y")
                                 return QString::number(Tile.ParameterY);
                             if (token == u"z")
                                 return QString::number(Tile.Zoom);
                             if (token == u"key")
                                 return Provider.APIKey;
                             if (token.contains(u'|'))
                                 return GetRandomChoice(token);
                             if (token.contains(u'-'))
                                 return GetRandomCharInRange(token);
                             return Provider.GetProperty(token);
                         });
}

} // namespace quendra::osm
