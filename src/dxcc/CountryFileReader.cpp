// Reading cty.csv and cty.dat into the country file's tables. Every line is checked: a file that
// is damaged, cut short or of another kind is refused with the line that shows it, and the
// caller keeps the file it had.

#include "dxcc/AdifNumbers.h"
#include "dxcc/CallText.h"
#include "dxcc/CountryFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace quendra::dxcc {

namespace {

// 64 MiB. The bound also keeps every key offset within the 32 bits of an entry's KeyOffset, since
// the keys gathered can't be longer than the bytes read.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
// Marks an entry without a coordinate or UTC offset of its own. Zero is a real latitude, longitude
// and offset, so it can't serve; NaN equals nothing, itself included, so it has to be tested with
// isnan and not with ==.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// Returns a view into the same bytes, so the result lives only as long as the text passed in.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

QString Latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Only the seven capital pairs match, which is why callers may copy text[0] and text[1] after a
// true result without testing the length.
bool IsContinent(std::string_view text)
{
    for (const char* c : {"AF", "AN", "AS", "EU", "NA", "OC", "SA"})
        if (text == c)
            return true;
    return false;
}

std::string TooLarge(const QString& fileName)
{
    return QStringLiteral("Die Datei \"%1\" ist zu groß für eine Länderdatei.")
        .arg(fileName)
        .toStdString();
}

} // namespace

// Fills one TCountryFile in a single pass. Read picks the format and hands the first line to
// ReadCsv or ReadDat; these add an entity and then its prefix list, entry by entry, to two flat
// lists. Finish turns the lists into hash tables. Any error leaves through Fail as an exception,
// with the target half filled, so the caller must drop it then.
class TCountryFileReader
{
public:
    explicit TCountryFileReader(TCountryFile& file) : F(file) {}

    void Read(const QByteArray& bytes)
    {
        // A view, not a copy: the bytes must outlive Read. Whatever the country file keeps is
        // copied into its own strings.
        FBytes = std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (FBytes.substr(0, 3) == "\xEF\xBB\xBF")
            FBytes.remove_prefix(3); // saved by an editor that marks UTF-8
        FLine = 0;
        FPosition = 0;
        std::string_view line;
        // The first line with text tells the two kinds apart.
        while (NextLine(line) && Trimmed(line).empty()) {
        }
        if (Trimmed(line).empty()) {
            FLine = 1;
            Fail(QStringLiteral("die Datei ist leer"));
        }
        // A cty.dat header has eight colons and starts in the first column; a cty.csv line has at
        // least nine commas. Colons are tested first, so commas in a cty.dat header don't matter.
        // The line holds text, so front() is valid.
        const auto colons = std::count(line.begin(), line.end(), ':');
        const auto commas = std::count(line.begin(), line.end(), ',');
        if (colons >= 8 && line.front() != ' ') {
            F.FFormat = TCountryFormat::Dat;
            ReadDat(line);
        } else if (commas >= 9) {
            F.FFormat = TCountryFormat::Csv;
            ReadCsv(line);
        } else {
            Fail(QStringLiteral("das ist weder eine cty.csv noch eine cty.dat"));
        }
        if (F.FEntities.empty())
            Fail(QStringLiteral("die Datei enthält keine Länder"));
        Finish();
    }

    // Names the line last read, FLine. It never returns, so the checks that call it need no return
    // of their own and the code after them can rely on what they tested.
    [[noreturn]] void Fail(const QString& why) const
    {
        throw ECountryFileError(
            QStringLiteral("Die Länderdatei \"%1\" ist beschädigt oder keine Länderdatei "
                           "(Zeile %2: %3).")
                .arg(F.FFileName)
                .arg(FLine)
                .arg(why)
                .toStdString());
    }

private:
    // Gives the next line without its line end and counts it. A last line without a newline still
    // counts, and a newline at the very end adds no empty line: for "a\nb" the position goes 0, 2,
    // 4 and the third call returns false.
    bool NextLine(std::string_view& line)
    {
        if (FPosition >= FBytes.size())
            return false;
        const std::size_t end = FBytes.find('\n', FPosition);
        const std::size_t stop = end == std::string_view::npos ? FBytes.size() : end;
        line = FBytes.substr(FPosition, stop - FPosition);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        FPosition = stop + 1;
        ++FLine;
        // Tested after FLine has moved on, so that the message names this line.
        if (line.find('\0') != std::string_view::npos)
            Fail(QStringLiteral("die Zeile enthält Binärdaten"));
        return true;
    }

    // Reads a whole field as one number or fails. from_chars ignores the locale, so the point is
    // always the decimal sign, but it takes neither leading blanks nor a plus sign; both are
    // removed first.
    template <typename T> T Number(std::string_view text, const char* what, T lowest, T highest)
    {
        text = Trimmed(text);
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        T value{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The end must be reached, so "14x" is refused and not read as 14. The range test is
        // negated as a whole because from_chars accepts "nan", for which every comparison is
        // false.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            !(value >= lowest && value <= highest))
            Fail(QStringLiteral("%1 \"%2\" ist ungültig").arg(QLatin1String(what), Latin1(text)));
        return value;
    }

    // The fields an entity line of either file holds, in their text form.
    struct TFields
    {
        std::string_view Prefix, Name, Adif, Continent, Cqz, Ituz, Latitude, Longitude, Utc;
    };

    // Checks and appends one entity. It must run before the entity's prefix list is read, because
    // AddEntry assigns its entries to the last entity in the list.
    void AddEntity(const TFields& fields, int adif)
    {
        // Entries hold the entity's index in 16 bits. With at most 65535 entities the highest
        // index is 65534.
        if (F.FEntities.size() >= std::numeric_limits<std::uint16_t>::max())
            Fail(QStringLiteral("zu viele Länder"));
        TEntity entity;
        const std::string_view prefix = Trimmed(fields.Prefix);
        const std::string_view name = Trimmed(fields.Name);
        if (prefix.empty())
            Fail(QStringLiteral("das Hauptpräfix fehlt"));
        if (name.empty())
            Fail(QStringLiteral("der Name des Landes fehlt"));
        entity.PrimaryPrefix = Latin1(prefix);
        entity.Name = Latin1(name);
        // The asterisk marks a WAE-only entity. It also stays in PrimaryPrefix, which is copied
        // with it.
        entity.WaeOnly = prefix.front() == '*';
        entity.Adif = adif;
        const std::string_view continent = Trimmed(fields.Continent);
        if (!IsContinent(continent))
            Fail(QStringLiteral("unbekannter Kontinent \"%1\"").arg(Latin1(continent)));
        entity.Continent[0] = continent[0];
        entity.Continent[1] = continent[1];
        entity.Cqz = Number<int>(fields.Cqz, "CQ-Zone", 1, 40);
        entity.Ituz = Number<int>(fields.Ituz, "ITU-Zone", 1, 90);
        entity.Latitude = Number<double>(fields.Latitude, "Breite", -90, 90);
        // The file counts west as positive, the tables count east: -10.0 in the file is kept as
        // 10.0. The UTC offset is turned the same way, so -1.0 becomes 1.0. Both ranges are
        // symmetric and hold after the change.
        entity.Longitude = -Number<double>(fields.Longitude, "Länge", -180, 180);
        entity.UtcOffset = -Number<double>(fields.Utc, "UTC-Abstand", -14, 14);
        F.FEntities.push_back(std::move(entity));
    }

    // One entry of a prefix list: "DL", "=DL0ABC", "UA0A(18)[32]", "=K1ABC/4<40.1/75.2>{NA}~5~".
    void AddEntry(std::string_view token)
    {
        token = Trimmed(token);
        if (token.empty())
            Fail(QStringLiteral("leerer Eintrag in der Präfixliste"));
        // The equals sign makes the entry match a whole call only. It decides the table at the end
        // and whether a slash may be part of the key.
        const bool exact = token.front() == '=';
        if (exact)
            token.remove_prefix(1);
        std::size_t length = 0;
        char key[TCountryFile::kMaxCallLength + 1];
        while (length < token.size()) {
            char c = token[length];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            // The key ends at the first character that can't belong to it; what follows must be
            // bracketed values. A slash in a plain prefix therefore ends the key and is refused
            // below as an unknown bracket.
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (exact && c == '/')))
                break;
            // A key of exactly kMaxCallLength characters is accepted; one more is refused before
            // it is stored.
            if (length == TCountryFile::kMaxCallLength)
                Fail(QStringLiteral("\"%1\" ist zu lang").arg(Latin1(token)));
            key[length++] = c;
        }
        if (length == 0)
            Fail(QStringLiteral("\"%1\" ist kein Präfix und kein Rufzeichen").arg(Latin1(token)));

        TCountryFile::TEntry entry{};
        entry.Entity = static_cast<std::uint16_t>(F.FEntities.size() - 1);
        entry.Latitude = entry.Longitude = entry.UtcOffset = kNoValue;
        std::string_view rest = token.substr(length);
        // Takes the bracketed values in whatever order they come; a repeated kind replaces the
        // earlier value. "=K1ABC/4<40.1/75.2>{NA}~5~" gives the key K1ABC/4, latitude 40.1,
        // longitude -75.2, continent NA and UTC offset -5.
        while (!rest.empty()) {
            const char open = rest.front();
            const char close = open == '('   ? ')'
                               : open == '[' ? ']'
                               : open == '<' ? '>'
                               : open == '{' ? '}'
                               : open == '~' ? '~'
                                             : '\0';
            // The search starts behind the opening character, since a tilde would otherwise find
            // itself. An unknown opening character has no partner and ends in the same error as a
            // missing one.
            const std::size_t end = close ? rest.find(close, 1) : std::string_view::npos;
            if (end == std::string_view::npos)
                Fail(QStringLiteral("\"%1\" hat eine unvollständige Angabe").arg(Latin1(token)));
            // For "(18)[32]" the end is 3, the value is "18", and removing four characters leaves
            // "[32]" for the next round.
            const std::string_view value = rest.substr(1, end - 1);
            switch (open) {
            case '(':
                entry.Cqz = static_cast<std::int8_t>(Number<int>(value, "CQ-Zone", 1, 40));
                break;
            case '[':
                entry.Ituz = static_cast<std::int8_t>(Number<int>(value, "ITU-Zone", 1, 90));
                break;
            case '<': {
                const std::size_t slash = value.find('/');
                if (slash == std::string_view::npos)
                    Fail(QStringLiteral("\"%1\": Breite/Länge erwartet").arg(Latin1(token)));
                entry.Latitude =
                    static_cast<float>(Number<double>(value.substr(0, slash), "Breite", -90, 90));
                entry.Longitude = static_cast<float>(
                    -Number<double>(value.substr(slash + 1), "Länge", -180, 180));
                break;
            }
            case '{':
                if (!IsContinent(value))
                    Fail(QStringLiteral("unbekannter Kontinent \"%1\"").arg(Latin1(value)));
                entry.Continent[0] = value[0];
                entry.Continent[1] = value[1];
                break;
            default:
                entry.UtcOffset =
                    static_cast<float>(-Number<double>(value, "UTC-Abstand", -14, 14));
                break;
            }
            rest.remove_prefix(end + 1);
        }

        const std::string_view text(key, length);
        // The stamp is VER and eight digits, eleven characters in all. It returns before the key
        // is stored, so a lookup can't find it as a call. If the digits form no calendar date,
        // FDate is invalid and Parse uses the file's time.
        if (exact && text.size() == 11 && text.substr(0, 3) == "VER" &&
            text.find_first_not_of("0123456789", 3) == std::string_view::npos) {
            // The file's version stamp, filed as an exact call; no station signs it.
            F.FStamp = std::string(text);
            F.FDate = QDate::fromString(Latin1(text.substr(3)), QStringLiteral("yyyyMMdd"));
            return;
        }
        // The offset is taken before the text is appended. Entries hold offsets and not pointers
        // because FKeys may move as it grows.
        entry.KeyOffset = static_cast<std::uint32_t>(F.FKeys.size());
        entry.KeyLength = static_cast<std::uint16_t>(length);
        F.FKeys.append(text);
        TCountryFile::TTable& table = exact ? F.FExact : F.FPrefixes;
        table.Entries.push_back(entry);
    }

    void AddEntries(std::string_view list, char separator)
    {
        while (!list.empty()) {
            const std::size_t end = list.find(separator);
            const std::string_view token = list.substr(0, end);
            // Blank text after the last separator is ignored, but an empty piece between two
            // separators goes to AddEntry, which refuses it: "DL,,DK" fails, "DL, " gives one
            // entry.
            if (!Trimmed(token).empty() || end != std::string_view::npos)
                AddEntry(token);
            if (end == std::string_view::npos)
                break;
            list.remove_prefix(end + 1);
        }
    }

    // cty.csv: ten comma-separated fields a line, the last the prefix list ended by ';'.
    void ReadCsv(std::string_view line)
    {
        do {
            // In a do loop, continue goes to the condition, so a blank line is skipped by reading
            // the next one. The loop tests at the end because the first line was already read by
            // Read.
            if (Trimmed(line).empty())
                continue;
            std::string_view field[10];
            std::string_view rest = line;
            // Only the first nine commas split the line; the remainder is the prefix list.
            for (int i = 0; i < 9; ++i) {
                const std::size_t comma = rest.find(',');
                if (comma == std::string_view::npos)
                    Fail(QStringLiteral("zehn durch Kommas getrennte Felder erwartet"));
                field[i] = rest.substr(0, comma);
                rest.remove_prefix(comma + 1);
            }
            field[9] = Trimmed(rest);
            if (field[9].empty() || field[9].back() != ';')
                Fail(QStringLiteral("die Präfixliste endet nicht mit \";\""));
            field[9].remove_suffix(1);
            const int adif = Number<int>(field[2], "ADIF-Nummer", 0, 9999);
            AddEntity({field[0], field[1], field[2], field[3], field[4], field[5], field[6],
                       field[7], field[8]},
                      adif);
            // Trimmed again, because blanks may stand between the last entry and the semicolon.
            const std::string_view list = Trimmed(field[9]);
            if (list.empty())
                Fail(QStringLiteral("die Präfixliste ist leer"));
            AddEntries(list, ' ');
        } while (NextLine(line));
    }

    // cty.dat: a line of eight colon-separated fields, then the prefix list over as many lines
    // as it takes, separated by commas and ended by ';'.
    void ReadDat(std::string_view line)
    {
        do {
            if (Trimmed(line).empty())
                continue;
            std::string_view field[8];
            std::string_view rest = line;
            for (int i = 0; i < 8; ++i) {
                const std::size_t colon = rest.find(':');
                if (colon == std::string_view::npos)
                    Fail(QStringLiteral("acht durch Doppelpunkte getrennte Felder erwartet"));
                field[i] = rest.substr(0, colon);
                rest.remove_prefix(colon + 1);
            }
            if (!Trimmed(rest).empty())
                Fail(QStringLiteral("acht durch Doppelpunkte getrennte Felder erwartet"));
            // cty.dat carries no ADIF number, so it is looked up by the primary prefix, the last
            // field of the header, with its asterisk if it has one.
            const int adif = AdifOfPrimaryPrefix(Trimmed(field[7]));
            AddEntity({field[7],
                       field[0],
                       {},
                       field[3],
                       field[1],
                       field[2],
                       field[4],
                       field[5],
                       field[6]},
                      adif);
            // Kept because FLine moves on with the list, while an unclosed list should be reported
            // by the line of its entity.
            const int header = FLine;
            bool ended = false;
            bool any = false;
            while (!ended) {
                if (!NextLine(line)) {
                    FLine = header;
                    Fail(QStringLiteral("die Präfixliste endet nicht mit \";\""));
                }
                std::string_view list = Trimmed(line);
                if (list.empty())
                    continue;
                // No list entry contains a colon, so one here means that the next header has begun
                // before the list was closed.
                if (list.find(':') != std::string_view::npos)
                    Fail(QStringLiteral("die Präfixliste des Landes aus Zeile %1 endet nicht "
                                        "mit \";\"")
                             .arg(header));
                // Only a semicolon at the end of a line closes the list; one in the middle reaches
                // AddEntry and is refused.
                if (list.back() == ';') {
                    list.remove_suffix(1);
                    ended = true;
                }
                if (!list.empty() && list.back() == ',')
                    list.remove_suffix(1);
                if (!list.empty()) {
                    AddEntries(list, ',');
                    any = true;
                }
            }
            // A lone semicolon closes the list without an entry, which is refused.
            if (!any)
                Fail(QStringLiteral("die Präfixliste ist leer"));
        } while (NextLine(line));
    }

    static void Index(const std::string& keys, TCountryFile::TTable& table)
    {
        // The first line that names a text wins: in AD1C's files the WAE-only entity stands
        // before its parent, and both carry the same ADIF number.
        std::size_t size = 16;
        // The size is a power of two, so that the mask can replace a division, and at least twice
        // the number of entries, so that free slots remain and every probe ends. For 20 entries it
        // goes 16, 32, 64.
        while (size < table.Entries.size() * 2)
            size *= 2;
        table.Slots.assign(size, 0);
        std::vector<TCountryFile::TEntry> kept;
        kept.reserve(table.Entries.size());
        const std::uint32_t mask = static_cast<std::uint32_t>(size - 1);
        for (const TCountryFile::TEntry& entry : table.Entries) {
            const char* key = keys.data() + entry.KeyOffset;
            std::uint32_t slot = CallHash(key, entry.KeyLength) & mask;
            bool duplicate = false;
            // Linear probing: a slot holds an entry's position plus one, and 0 means free. Lookups
            // must use the same hash and the same step to find what is filed here.
            for (; table.Slots[slot] != 0; slot = (slot + 1) & mask) {
                const TCountryFile::TEntry& other = kept[table.Slots[slot] - 1];
                if (other.KeyLength == entry.KeyLength &&
                    std::memcmp(keys.data() + other.KeyOffset, key, entry.KeyLength) == 0) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate)
                continue;
            kept.push_back(entry);
            table.Slots[slot] = static_cast<std::uint32_t>(kept.size());
            table.MaxKeyLength = std::max<int>(table.MaxKeyLength, entry.KeyLength);
        }
        // The slots refer to positions in the list without duplicates, so it has to replace the
        // original one.
        table.Entries = std::move(kept);
        table.Count = static_cast<int>(table.Entries.size());
    }

    void Finish()
    {
        Index(F.FKeys, F.FPrefixes);
        Index(F.FKeys, F.FExact);
        F.FDxccOfEntity.resize(F.FEntities.size());
        for (std::size_t i = 0; i < F.FEntities.size(); ++i) {
            // Each entity stands for itself unless it is WAE-only and shares its number with an
            // ordinary entity; then the first of those takes its place. If entity 5 is WAE-only
            // with number 7 and entity 6 is ordinary with number 7, index 5 maps to 6. Number 0
            // identifies nothing and is not matched.
            F.FDxccOfEntity[i] = static_cast<int>(i);
            const TEntity& entity = F.FEntities[i];
            if (!entity.WaeOnly || entity.Adif == 0)
                continue;
            for (std::size_t j = 0; j < F.FEntities.size(); ++j)
                if (!F.FEntities[j].WaeOnly && F.FEntities[j].Adif == entity.Adif) {
                    F.FDxccOfEntity[i] = static_cast<int>(j);
                    break;
                }
        }
    }

    TCountryFile& F;
    std::string_view FBytes;
    std::size_t FPosition = 0;
    int FLine = 0;
};

// Fills a new object and hands it out only when Read has finished, so an exception leaves the
// caller's current file untouched. The name is set before reading because Fail puts it in its
// message.
std::shared_ptr<const TCountryFile>
TCountryFile::Parse(const QByteArray& bytes, const QString& fileName, const QDate& fileTime)
{
    if (bytes.size() > kMaxFileSize)
        throw ECountryFileError(TooLarge(fileName));
    auto file = std::make_shared<TCountryFile>();
    file->FFileName = fileName;
    TCountryFileReader(*file).Read(bytes);
    if (!file->FDate.isValid())
        file->FDate = fileTime;
    return file;
}

std::shared_ptr<const TCountryFile> TCountryFile::Load(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ECountryFileError(QStringLiteral("Die Länderdatei \"%1\" kann nicht gelesen "
                                               "werden: %2")
                                    .arg(fileName, file.errorString())
                                    .toStdString());
    // Tested before readAll, so that an oversized file is not pulled into memory first. Parse
    // repeats the test for callers that bring their own bytes.
    if (file.size() > kMaxFileSize)
        throw ECountryFileError(TooLarge(fileName));
    const QByteArray bytes = file.readAll();
    return Parse(bytes, fileName, QFileInfo(file).lastModified().date());
}

} // namespace quendra::dxcc
