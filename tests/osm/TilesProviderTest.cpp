/*
 * Checks how tile providers turn a template and a tile into a URL, how they are registered, and
 * how a cache folder name is derived from a template. Most checks go through FormatTileURL, called
 * directly or through a provider's GetTileURL, with the provider supplying the key and any token
 * the formatter does not know itself. Random tokens are tested by collecting many results into a
 * set, and thread use by hammering one shared provider. The URL template is static state, so the
 * test that changes it puts the default back before it ends.
 */
#include "osm/TilesProviderOSM.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <thread>

using namespace quendra::osm;

namespace {

// A provider with one setting of its own, read by the template token {server}.
class TServerProvider : public TTilesProvider
{
public:
    static QString ClassName() { return QStringLiteral("Server"); }
    QString Name() const override { return ClassName(); }
    // Answers one name and hands the rest to the base class, which throws for unknown properties,
    // so a misspelt token still fails loudly.
    QString GetProperty(const QString& Index) const override
    {
        return Index == u"server" ? QStringLiteral("tiles.example")
                                  : TTilesProvider::GetProperty(Index);
    }
    QString GetTileURL(const TTile& Tile) const override
    {
        return FormatTileURL(QStringLiteral("https://{server}/{z}/{x}/{y}.png"), Tile, *this);
    }
};

// Formats the same pattern repeatedly and keeps the distinct results. The number of draws must be
// large enough that a missing alternative is practically impossible: with three equally likely
// choices, one given choice stays unseen with probability (2/3)^400.
std::set<QString> Outcomes(const QString& pattern, int draws = 400)
{
    TDummyTilesProvider provider;
    std::set<QString> seen;
    for (int i = 0; i < draws; ++i)
        seen.insert(FormatTileURL(pattern, TTile{}, provider));
    return seen;
}

} // namespace

TEST(TilesProvider, RegistryHoldsTheOSMProviderOnce)
{
    RegisterOSMTilesProvider();
    // The second call must leave the registry unchanged. The count of one also relies on no other
    // test in this process registering a provider.
    RegisterOSMTilesProvider();
    ASSERT_EQ(TilesProviders().size(), 1u);
    const TTilesProviderClass& cls = TilesProviders()[0];
    EXPECT_EQ(cls.Name(), QStringLiteral("OpenStreetMap"));
    const auto instance = cls.Create();
    EXPECT_NE(dynamic_cast<TOSMTilesProvider*>(instance.get()), nullptr);
    EXPECT_FALSE(cls == TilesProviderClassOf<TDummyTilesProvider>());
}

TEST(TilesProvider, ProvidersDescribeThemselves)
{
    const TOSMTilesProvider osm;
    EXPECT_EQ(osm.MinZoomLevel, 0);
    EXPECT_EQ(osm.MaxZoomLevel, 19);
    EXPECT_EQ(osm.TilesCopyright, QStringLiteral("(c) OpenStreetMap contributors"));
    // TTile is filled in the order zoom, x, y, so {5, 17, 10} becomes /5/17/10.
    EXPECT_EQ(osm.GetTileURL(TTile{5, 17, 10}),
              QStringLiteral("https://tile.openstreetmap.org/5/17/10.png"));

    const TDummyTilesProvider dummy;
    EXPECT_EQ(dummy.MinZoomLevel, 0);
    EXPECT_EQ(dummy.MaxZoomLevel, 20);
    EXPECT_EQ(dummy.Name(), QStringLiteral("Dummy"));
    EXPECT_EQ(dummy.TilesCopyright, QStringLiteral("(c) Tile provider (loaded from offline)"));
    EXPECT_EQ(dummy.GetTileURL(TTile{3, 1, 2}), QString());

    // The template comes from the settings for new instances.
    TOSMTilesProvider::SetTileURLTemplate(QStringLiteral("http://127.0.0.1:1/t/{z}-{x}-{y}"));
    EXPECT_EQ(TOSMTilesProvider().GetTileURL(TTile{1, 0, 1}),
              QStringLiteral("http://127.0.0.1:1/t/1-0-1"));
    // Without this reset, later default-constructed providers in the same process would still use
    // the local address.
    TOSMTilesProvider::SetTileURLTemplate(
        QString::fromLatin1(TOSMTilesProvider::DefaultTileURLPatt));
}

TEST(TilesProvider, FormatTileURLTokens)
{
    TDummyTilesProvider provider;
    provider.APIKey = QStringLiteral("K3Y");
    // Expected results are exact, so random tokens appear here only where every choice is the
    // same, as in {a-a} and {b|b}. An unclosed brace stays literal: in {x}}{y the first closing
    // brace ends the token and the rest is copied, giving 3}{y. Malformed ranges lose their braces
    // but keep their text.
    const struct
    {
        const char* pattern;
        TTile tile;
        const char* url;
    } cases[] = {
        {"{z}/{x}/{y}", {0, 0, 0}, "0/0/0"},
        {"{z}/{x}/{y}", {19, 524287, 0}, "19/524287/0"},
        {"{x}{y}", {1, 3, 4}, "34"},
        {"a{x", {1, 3, 4}, "a{x"},
        {"x}", {1, 3, 4}, "x}"},
        {"{x}}{y", {1, 3, 4}, "3}{y"},
        {"plain", {1, 3, 4}, "plain"},
        {"?k={key}&z={z}", {7, 0, 0}, "?k=K3Y&z=7"},
        {"{a-a}{b|b}", {1, 3, 4}, "ab"},
        {"{-c}{c-a}{a-}", {1, 3, 4}, "-cc-aa-"}, // empty side or reversed: as written
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTileURL(QString::fromUtf8(c.pattern), c.tile, provider).toStdString(),
                  c.url)
            << c.pattern;

    // An empty key still counts as a known token: it yields nothing instead of falling through to
    // GetProperty, which would throw here.
    provider.APIKey.clear();
    EXPECT_EQ(FormatTileURL(QStringLiteral("k={key}"), TTile{}, provider), QStringLiteral("k="));
}

TEST(TilesProvider, UnknownTokensGoToProperties)
{
    TDummyTilesProvider plain;
    // An empty name and an upper-case X are unknown tokens too, so token names are case-sensitive.
    for (const char* pattern : {"{s}", "{}", "{a{b}", "{X}"}) {
        try {
            FormatTileURL(QString::fromUtf8(pattern), TTile{}, plain);
            ADD_FAILURE() << pattern;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Getter for Properties not implemented") << pattern;
        }
    }
    try {
        plain.SetProperty(QStringLiteral("a"), QStringLiteral("b"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Setter for Properties not implemented");
    }
    EXPECT_EQ(TServerProvider().GetTileURL(TTile{2, 1, 3}),
              QStringLiteral("https://tiles.example/2/1/3.png"));
}

TEST(TilesProvider, RandomChoicesCoverEveryAlternativeAndNothingElse)
{
    using S = std::set<QString>;
    // Comparing whole sets catches both a choice that never appears and a result that should not
    // exist.
    EXPECT_EQ(Outcomes(QStringLiteral("{a|b|c}")), (S{"a", "b", "c"}));
    EXPECT_EQ(Outcomes(QStringLiteral("{a|}")), (S{"a", ""}));
    EXPECT_EQ(Outcomes(QStringLiteral("{a||b}")), (S{"a", "", "b"}));
    EXPECT_EQ(Outcomes(QStringLiteral("{a-c}")), (S{"a", "b", "c"}));
    // Only the first character of each side sets the range, so ab-cd runs from a to c.
    EXPECT_EQ(Outcomes(QStringLiteral("{ab-cd}")), (S{"a", "b", "c"}));
    // A bar takes precedence over a dash, which makes a-b one literal alternative.
    EXPECT_EQ(Outcomes(QStringLiteral("{a-b|c}")), (S{"a-b", "c"}));
    EXPECT_EQ(Outcomes(QStringLiteral("{a-a}")), (S{"a"}));
}

TEST(TilesProvider, GetTileURLFromSeveralThreads)
{
    TOSMTilesProvider provider(QStringLiteral("http://{a|b|c}.tile/{z}/{x}/{y}.png"));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // t is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and outlives them thanks to the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < 2000; ++i) {
                const QString url = provider.GetTileURL(TTile{10, i, unsigned(t)});
                const QString tail = QStringLiteral(".tile/10/%1/%2.png").arg(i).arg(t);
                if (!url.endsWith(tail) || url.size() != tail.size() + 8)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(TilesProvider, EveryTileSourceHasACacheFolderOfItsOwn)
{
    // The default server keeps the folder its tiles have always been in.
    EXPECT_EQ(TOSMTilesProvider(TOSMTilesProvider::DefaultTileURLPatt).CacheFolderName(),
              QStringLiteral("OpenStreetMap"));
    // The scheme makes no difference for the default server, so http and https share a folder.
    EXPECT_EQ(TOSMTilesProvider("http://tile.openstreetmap.org/{z}/{x}/{y}.png").CacheFolderName(),
              QStringLiteral("OpenStreetMap"));
    EXPECT_EQ(TDummyTilesProvider().CacheFolderName(), QStringLiteral("Dummy"));

    // The readable part is the lower-cased host without login, port or random token. The first two
    // rows share a host and differ only in path, and the last uses the default host with an extra
    // query, so the suffix has to tell them apart.
    const struct
    {
        const char* templ;
        const char* host; // the readable part of the name
    } cases[] = {
        {"https://tiles.example.org/{z}/{x}/{y}.png", "tiles.example.org"},
        {"https://tiles.example.org/dark/{z}/{x}/{y}.png", "tiles.example.org"},
        {"https://{a|b|c}.Tile.Example.org:8080/{z}/{x}/{y}.png?key={key}", "tile.example.org"},
        {"http://user:pw@127.0.0.1:5000/{z}/{x}/{y}.png", "127.0.0.1"},
        {"{z}/{x}/{y}", "tiles"},
        {"https://../../etc/{z}", "tiles"}, // nothing of a path survives
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png?style=x", "tile.openstreetmap.org"},
    };
    std::set<QString> names;
    // The pattern admits no slash, so a name is always a single path component, ending in eight
    // lower-case hex digits.
    const QRegularExpression shape(QStringLiteral("^[a-z0-9.-]+-[0-9a-f]{8}$"));
    for (const auto& c : cases) {
        const QString name = TOSMTilesProvider(c.templ).CacheFolderName();
        EXPECT_TRUE(shape.match(name).hasMatch()) << c.templ << " " << name.toStdString();
        // Including the dash stops a longer host that merely begins with the expected one from
        // passing.
        EXPECT_TRUE(name.startsWith(QString::fromUtf8(c.host) + u'-')) << name.toStdString();
        EXPECT_EQ(name, TileCacheFolderName(QString::fromUtf8(c.templ))); // stable
        names.insert(name);
    }
    // The set drops duplicates, so a collision between any two rows would make it smaller than the
    // table.
    EXPECT_EQ(names.size(), std::size(cases)); // two templates, two folders
}
