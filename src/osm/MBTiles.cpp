#include "osm/MBTiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendra::osm {

namespace {

// The archive's own number, as the format suggests ("MPBX").
constexpr int kApplicationId = 0x4d504258;
constexpr const char* kSourceKey = "quendra_source";
// A reader waits this long for a writer's commit before it calls the file locked.
constexpr int kBusyTimeoutMs = 1500;
// Tiles per transaction, and its longest time: what a killed download has to fetch again.
constexpr int kTilesPerCommit = 64;
constexpr std::int64_t kCommitEveryMs = 1000;
// What an archive from elsewhere may make the reader hold: a tile or a metadata row longer than
// this is refused by SQLite itself, the metadata table is read up to its first rows, and each
// value up to its first bytes (an attribution is a line, a name a few words).
constexpr int kMaxValueBytes = 16 * 1024 * 1024;
constexpr int kMaxMetadataRows = 1000;
constexpr int kMaxMetadataValueBytes = 64 * 1024;
// The copyright line is one line on the map.
constexpr qsizetype kMaxAttributionChars = 1000;

QString Quoted(const QString& FileName)
{
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(FileName));
}

// The German message for an SQLite result code met with the archive FileName.
QString Message(int Code, const QString& FileName, sqlite3* Db)
{
    const QString file = Quoted(FileName);
    switch (Code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Das Kartenarchiv %1 ist gesperrt: ein anderes Programm schreibt "
                              "gerade hinein. Bitte später noch einmal versuchen.")
            .arg(file);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return QStringLiteral("Die Datei %1 ist kein Kartenarchiv (MBTiles) oder sie ist "
                              "beschädigt.")
            .arg(file);
    case SQLITE_CANTOPEN:
        return QStringLiteral("Das Kartenarchiv %1 lässt sich nicht öffnen: die Datei fehlt, ist "
                              "nicht lesbar oder ihr Ordner ist nicht beschreibbar.")
            .arg(file);
    case SQLITE_READONLY:
        if (Code == SQLITE_READONLY_ROLLBACK)
            return QStringLiteral("Das Kartenarchiv %1 wurde beim Schreiben unterbrochen und "
                                  "lässt sich ohne Schreibrecht nicht wiederherstellen.")
                .arg(file);
        return QStringLiteral("Das Kartenarchiv %1 ist schreibgeschützt.").arg(file);
    case SQLITE_TOOBIG:
        return QStringLiteral("Das Kartenarchiv %1 enthält einen Eintrag, der größer als %2 MB "
                              "ist; so große Kacheln oder Angaben liest Quendra nicht.")
            .arg(file)
            .arg(kMaxValueBytes / (1024 * 1024));
    case SQLITE_FULL:
        return QStringLiteral("Das Kartenarchiv %1 kann nicht weiter geschrieben werden: der "
                              "Datenträger ist voll.")
            .arg(file);
    default:
        break;
    }
    const QString detail = Db ? QString::fromUtf8(sqlite3_errmsg(Db))
                              : QString::fromUtf8(sqlite3_errstr(Code));
    return QStringLiteral("Das Kartenarchiv %1 lässt sich nicht lesen oder schreiben (%2).")
        .arg(file, detail);
}

[[noreturn]] void Raise(int Code, const QString& FileName, sqlite3* Db)
{
    throw EMBTilesError(Message(Code, FileName, Db).toStdString());
}

[[noreturn]] void RaiseNoArchive(const QString& FileName)
{
    throw EMBTilesError(QStringLiteral("Die Datei %1 ist kein Kartenarchiv (MBTiles): ihr fehlen "
                                       "die Tabellen „tiles“ und „metadata“.")
                            .arg(Quoted(FileName))
                            .toStdString());
}

struct TDb
{
    sqlite3* Db = nullptr;
    ~TDb() { sqlite3_close_v2(Db); }
};

struct TStmt
{
    sqlite3_stmt* Stmt = nullptr;
    ~TStmt() { sqlite3_finalize(Stmt); }
};

sqlite3* OpenName(const QString& FileName, const QByteArray& Name, int Flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(Name.constData(), &db, Flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        Raise(rc, FileName, nullptr);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    return db;
}

sqlite3* Open(const QString& FileName, int Flags)
{
    return OpenName(FileName, QFile::encodeName(FileName), Flags);
}

// A connection that reads the file and nothing else: SQLite neither looks for a journal or a
// WAL beside it nor takes locks, so nothing is ever played back, written, created or deleted,
// whatever lies beside the file. What another program left unfinished stays unfinished; damaged
// pages then show as missing tiles.
sqlite3* OpenImmutable(const QString& FileName)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(FileName).absoluteFilePath()));
    const QByteArray uri = "file:" + path.toPercentEncoding("/") + "?mode=ro&immutable=1";
    return OpenName(FileName, uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

// The code of a statement that failed for want of a table: the file is a database, no archive.
bool NoSuchTable(sqlite3* Db, int Code)
{
    return Code == SQLITE_ERROR && QByteArray(sqlite3_errmsg(Db)).contains("no such table");
}

// The column's text, of at most MaxBytes bytes: a longer one is cut before its first character
// that does not fit whole.
QString ColumnText(sqlite3_stmt* Stmt, int Column, int MaxBytes = kMaxValueBytes)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Column));
    if (!text)
        return QString();
    int bytes = sqlite3_column_bytes(Stmt, Column);
    if (bytes > MaxBytes) {
        bytes = MaxBytes;
        while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80)
            --bytes;
    }
    return QString::fromUtf8(text, bytes);
}

// The format of tile bytes by their first bytes: what an archive without a format row holds.
QString SniffFormat(const QByteArray& Bytes)
{
    if (Bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (Bytes.startsWith("\xff\xd8"))
        return QStringLiteral("jpg");
    if (Bytes.startsWith("RIFF") && Bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (Bytes.startsWith("\x1f\x8b") || Bytes.startsWith("\x1a"))
        return QStringLiteral("pbf");
    return QString();
}

std::optional<int> ZoomValue(const std::map<QString, QString>& All, const QString& Key)
{
    const auto it = All.find(Key);
    if (it == All.end())
        return std::nullopt;
    bool ok = false;
    const int value = it->second.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > MaxZoom)
        return std::nullopt;
    return value;
}

std::optional<std::array<double, 4>> ParseBounds(const QString& Text)
{
    const QStringList parts = Text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<double, 4> bounds{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        bounds[std::size_t(i)] = QLocale::c().toDouble(parts[i].trimmed(), &ok);
        if (!ok || !std::isfinite(bounds[std::size_t(i)]))
            return std::nullopt;
    }
    if (bounds[0] > bounds[2] || bounds[1] > bounds[3])
        return std::nullopt;
    return bounds;
}

QString BoundsText(const std::array<double, 4>& Bounds)
{
    QStringList parts;
    for (double value : Bounds)
        parts << QString::number(value, 'f', 6);
    return parts.join(u',');
}

// The character of a numeric character reference's digits ("169", "x4B"); nothing for a code
// that is no character.
std::optional<char32_t> NumericEntity(QStringView Digits)
{
    const bool hex = Digits.startsWith(u'x') || Digits.startsWith(u'X');
    const QStringView number = hex ? Digits.mid(1) : Digits;
    if (number.isEmpty() || number.size() > (hex ? 6 : 7))
        return std::nullopt;
    bool ok = false;
    const uint code = number.toUInt(&ok, hex ? 16 : 10);
    if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return std::nullopt;
    return char32_t(code);
}

} // namespace

// Attribution rows are often HTML ("&copy; <a ...>OpenStreetMap</a>"): the copyright line gets
// the text alone. One pass for the tags, one for the entities, each entity read where it stands;
// what one gives is not read again.
QString PlainAttribution(const QString& Value)
{
    QString text;
    text.reserve(Value.size());
    bool inTag = false;
    for (const QChar c : Value) {
        if (c == u'<')
            inTag = true;
        else if (c == u'>')
            inTag = false;
        else if (!inTag)
            text += c;
    }
    static const std::pair<QStringView, QStringView> named[] = {
        {u"copy", u"\u00a9"}, {u"nbsp", u" "},  {u"lt", u"<"},   {u"gt", u">"},
        {u"quot", u"\""},     {u"apos", u"'"}, {u"amp", u"&"}};
    // "&#x10FFFF;" is the longest entity read; a "&" without a ";" soon after stays as it is.
    constexpr qsizetype kLongestEntity = 10;
    QString plain;
    plain.reserve(text.size());
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size();) {
        if (view[i] != u'&') {
            plain += view[i++];
            continue;
        }
        const qsizetype end = view.mid(i, kLongestEntity).indexOf(u';');
        if (end < 2) {
            plain += view[i++];
            continue;
        }
        const QStringView name = view.mid(i + 1, end - 1);
        bool done = false;
        if (name.startsWith(u'#')) {
            // An invalid code is dropped with its reference.
            if (const std::optional<char32_t> code = NumericEntity(name.mid(1)))
                plain += QString::fromUcs4(&*code, 1);
            done = true;
        } else {
            for (const auto& [entity, character] : named)
                if (name == entity) {
                    plain += character;
                    done = true;
                    break;
                }
        }
        if (!done) {
            plain += view[i++];
            continue;
        }
        i += end + 1;
    }
    return plain.simplified();
}

namespace {

double TileXToLongitude(TMapZoomLevel Zoom, double X)
{
    return X / TileCount(Zoom) * 360.0 - 180.0;
}

double TileYToLatitude(TMapZoomLevel Zoom, double Y)
{
    const double n = M_PI - 2.0 * M_PI * Y / TileCount(Zoom);
    return 180.0 / M_PI * std::atan(std::sinh(n));
}

} // namespace

std::array<double, 4> TileBounds(const TTile& Tile)
{
    return {TileXToLongitude(Tile.Zoom, Tile.ParameterX),
            TileYToLatitude(Tile.Zoom, Tile.ParameterY + 1.0),
            TileXToLongitude(Tile.Zoom, Tile.ParameterX + 1.0),
            TileYToLatitude(Tile.Zoom, Tile.ParameterY)};
}

// ---------------------------------------------------------------------------------------------

struct TMBTilesArchive::TReader
{
    TDb Db;
    TStmt Select;
    std::uint32_t Version = 0; // the file's change counter when it was opened
};

namespace {

// The file change counter of the archive's header: a writer of the file counts it up with every
// transaction it commits. Zero when it cannot be read.
std::uint32_t ChangeCounter(int Fd)
{
    unsigned char bytes[4] = {};
    if (Fd < 0 || ::pread(Fd, bytes, sizeof bytes, 24) != ssize_t(sizeof bytes))
        return 0;
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | bytes[3];
}

} // namespace

TMBTilesArchive::TMBTilesArchive(const QString& FileName) : FFileName(FileName)
{
    if (!QFileInfo(FileName).isFile())
        Raise(SQLITE_CANTOPEN, FileName, nullptr);
    FFile.Fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
    FVersion = ChangeCounter(FFile.Fd);
    std::unique_ptr<TReader> reader = Acquire();

    TStmt meta;
    int rc = sqlite3_prepare_v2(reader->Db.Db, "SELECT name, value FROM metadata LIMIT ?1", -1,
                                &meta.Stmt, nullptr);
    if (NoSuchTable(reader->Db.Db, rc))
        RaiseNoArchive(FileName);
    if (rc != SQLITE_OK)
        Raise(rc, FileName, reader->Db.Db);
    sqlite3_bind_int(meta.Stmt, 1, kMaxMetadataRows);
    while ((rc = sqlite3_step(meta.Stmt)) == SQLITE_ROW)
        FMetadata.All[ColumnText(meta.Stmt, 0, kMaxMetadataValueBytes).trimmed()] =
            ColumnText(meta.Stmt, 1, kMaxMetadataValueBytes);
    if (rc != SQLITE_DONE)
        Raise(rc, FileName, reader->Db.Db);

    const auto value = [this](const char* key) {
        const auto it = FMetadata.All.find(QString::fromLatin1(key));
        return it == FMetadata.All.end() ? QString() : it->second;
    };
    FMetadata.Name = value("name");
    FMetadata.Attribution = PlainAttribution(value("attribution")).left(kMaxAttributionChars);
    FMetadata.Bounds = ParseBounds(value("bounds"));
    QString format = value("format").trimmed().toLower();
    if (format.isEmpty()) {
        TStmt first;
        if (sqlite3_prepare_v2(reader->Db.Db, "SELECT tile_data FROM tiles LIMIT 1", -1,
                               &first.Stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(first.Stmt) == SQLITE_ROW)
            format = SniffFormat(QByteArray(
                static_cast<const char*>(sqlite3_column_blob(first.Stmt, 0)),
                std::min(sqlite3_column_bytes(first.Stmt, 0), 16)));
    }
    if (format == u"jpeg")
        format = QStringLiteral("jpg");
    if (format == u"pbf" || format == u"mvt")
        throw EMBTilesError(
            QStringLiteral("Das Kartenarchiv %1 enthält Vektorkacheln (%2). Quendra zeigt nur "
                           "Rasterkarten: Archive mit Kacheln im Format png, jpg oder webp.")
                .arg(Quoted(FileName), format)
                .toStdString());
    if (format != u"png" && format != u"jpg" && format != u"webp")
        throw EMBTilesError(
            QStringLiteral("Das Kartenarchiv %1 hat ein unbekanntes Kachelformat („%2“). Quendra "
                           "zeigt Archive mit Kacheln im Format png, jpg oder webp.")
                .arg(Quoted(FileName), format)
                .toStdString());
    FMetadata.Format = format;

    std::optional<int> minZoom = ZoomValue(FMetadata.All, QStringLiteral("minzoom"));
    std::optional<int> maxZoom = ZoomValue(FMetadata.All, QStringLiteral("maxzoom"));
    if (!minZoom || !maxZoom) {
        TStmt range;
        rc = sqlite3_prepare_v2(reader->Db.Db, "SELECT min(zoom_level), max(zoom_level) FROM tiles",
                                -1, &range.Stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(range.Stmt)) == SQLITE_ROW &&
            sqlite3_column_type(range.Stmt, 0) != SQLITE_NULL) {
            minZoom = minZoom.value_or(std::clamp(sqlite3_column_int(range.Stmt, 0), 0, int(MaxZoom)));
            maxZoom = maxZoom.value_or(std::clamp(sqlite3_column_int(range.Stmt, 1), 0, int(MaxZoom)));
        }
    }
    FMetadata.MinZoom = TMapZoomLevel(minZoom.value_or(0));
    FMetadata.MaxZoom = TMapZoomLevel(std::max(maxZoom.value_or(MaxZoom), minZoom.value_or(0)));
    Release(std::move(reader));
}

TMBTilesArchive::~TMBTilesArchive() = default;

TMBTilesArchive::TFileHandle::~TFileHandle()
{
    if (Fd >= 0)
        ::close(Fd);
}

std::unique_ptr<TMBTilesArchive::TReader> TMBTilesArchive::Acquire() const
{
    // A connection that reads the file as immutable keeps what it read; once a writer (a region
    // saved into the archive shown) has committed, the idle ones go and new ones read afresh.
    const std::uint32_t version = ChangeCounter(FFile.Fd);
    {
        std::lock_guard lock(FPoolLock);
        if (version != FVersion) {
            FVersion = version;
            FIdle.clear();
        }
        if (!FIdle.empty()) {
            std::unique_ptr<TReader> reader = std::move(FIdle.back());
            FIdle.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<TReader>();
    reader->Version = version;
    // Each connection serves one thread at a time: SQLite's own mutexes are not needed.
    reader->Db.Db = OpenImmutable(FFileName);
    const int rc = sqlite3_prepare_v3(
        reader->Db.Db,
        "SELECT tile_data FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3",
        -1, SQLITE_PREPARE_PERSISTENT, &reader->Select.Stmt, nullptr);
    if (NoSuchTable(reader->Db.Db, rc))
        RaiseNoArchive(FFileName);
    if (rc != SQLITE_OK)
        Raise(rc, FFileName, reader->Db.Db);
    return reader;
}

void TMBTilesArchive::Release(std::unique_ptr<TReader> Reader) const
{
    std::lock_guard lock(FPoolLock);
    if (Reader->Version == FVersion)
        FIdle.push_back(std::move(Reader));
}

std::optional<QByteArray> TMBTilesArchive::ReadTile(const TTile& Tile) const
{
    if (Tile.Zoom > MaxZoom || Tile.ParameterX >= TileCount(Tile.Zoom) ||
        Tile.ParameterY >= TileCount(Tile.Zoom))
        return std::nullopt;
    std::unique_ptr<TReader> reader = Acquire();
    sqlite3_stmt* stmt = reader->Select.Stmt;
    sqlite3_bind_int(stmt, 1, Tile.Zoom);
    sqlite3_bind_int64(stmt, 2, Tile.ParameterX);
    sqlite3_bind_int64(stmt, 3, FlipTileRow(Tile.Zoom, Tile.ParameterY));
    const int rc = sqlite3_step(stmt);
    std::optional<QByteArray> bytes;
    if (rc == SQLITE_ROW)
        bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                           sqlite3_column_bytes(stmt, 0));
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = Message(rc, FFileName, reader->Db.Db);
        Release(std::move(reader));
        throw EMBTilesError(message.toStdString());
    }
    Release(std::move(reader));
    return bytes;
}

// ---------------------------------------------------------------------------------------------

struct TMBTilesWriter::TStatement
{
    TStmt Stmt;
};

namespace {

[[noreturn]] void RaiseOtherSource(const QString& FileName)
{
    throw EMBTilesError(QStringLiteral("Das Kartenarchiv %1 enthält Kacheln eines anderen "
                                       "Kartenservers oder Programms. Damit sich die Karten nicht "
                                       "mischen, bitte eine neue Datei wählen.")
                            .arg(Quoted(FileName))
                            .toStdString());
}

[[noreturn]] void RaiseForeignSideFile(const QString& FileName, const QString& SideFile)
{
    throw EMBTilesError(
        QStringLiteral("Neben dem Kartenarchiv %1 liegt die Datei %2, die Quendra nicht selbst "
                       "geschrieben hat. Damit sie nichts anrichten kann, schreibt Quendra nicht "
                       "in dieses Archiv; bitte eine neue Datei wählen.")
            .arg(Quoted(FileName), Quoted(SideFile))
            .toStdString());
}

bool Exists(const QString& Path)
{
    const QFileInfo info(Path);
    return info.exists() || info.isSymLink();
}

// Whether a rollback journal names a super-journal: the record at its end that makes SQLite
// delete the named file after playing the journal back. This program never writes one (it
// attaches no second database), so a journal that has one is not its own.
bool NamesSuperJournal(const QString& Journal)
{
    QFile file(Journal);
    if (!file.open(QIODevice::ReadOnly))
        return true; // unreadable: not ours to judge
    const qint64 size = file.size();
    if (size < 16 || !file.seek(size - 16))
        return false;
    const QByteArray tail = file.read(16);
    static const char kMagic[8] = {char(0xd9), char(0xd5), char(0x05), char(0xf9),
                                   char(0x20), char(0xa1), char(0x63), char(0xd7)};
    return tail.size() == 16 && tail.mid(8) == QByteArray(kMagic, 8) && tail.left(4) != QByteArray(4, '\0');
}

// Before any read-write connection exists (the first one plays back a journal it finds beside
// the file, and deletes the super-journal that journal names): an existing file must be an
// archive this program wrote from Source, which its metadata says, read without touching
// anything. Beside it may lie only what this program leaves there: a rollback journal of its own
// (a killed download, whose playback touches the archive alone), never a WAL.
void CheckOwnArchive(const QString& FileName, const QString& Source, bool Existed)
{
    if (Existed) {
        TDb db;
        db.Db = OpenImmutable(FileName);
        TStmt stmt;
        const int rc = sqlite3_prepare_v2(db.Db, "SELECT value FROM metadata WHERE name = ?1", -1,
                                          &stmt.Stmt, nullptr);
        if (NoSuchTable(db.Db, rc))
            RaiseNoArchive(FileName);
        if (rc != SQLITE_OK)
            Raise(rc, FileName, db.Db);
        const auto metadata = [&](const char* name) -> std::optional<QString> {
            sqlite3_reset(stmt.Stmt);
            sqlite3_bind_text(stmt.Stmt, 1, name, -1, SQLITE_STATIC);
            const int step = sqlite3_step(stmt.Stmt);
            if (step == SQLITE_ROW)
                return ColumnText(stmt.Stmt, 0, kMaxMetadataValueBytes);
            if (step != SQLITE_DONE)
                Raise(step, FileName, db.Db);
            return std::nullopt;
        };
        const std::optional<QString> source = metadata(kSourceKey);
        const std::optional<QString> format = metadata("format");
        if (!source || *source != Source || format.value_or(QString()) != u"png")
            RaiseOtherSource(FileName);
    }
    // SQLite names the files beside after the file a link points to.
    const QString real = Existed ? QFileInfo(FileName).canonicalFilePath() : FileName;
    for (const char* suffix : {"-wal", "-shm"})
        if (Exists(real + QLatin1String(suffix)))
            RaiseForeignSideFile(FileName, real + QLatin1String(suffix));
    const QString journal = real + QStringLiteral("-journal");
    if (Exists(journal)) {
        struct stat info{};
        if (!Existed || ::lstat(QFile::encodeName(journal).constData(), &info) != 0 ||
            !S_ISREG(info.st_mode) || NamesSuperJournal(journal))
            RaiseForeignSideFile(FileName, journal);
    }
}

} // namespace

TMBTilesWriter::TMBTilesWriter(const QString& FileName, const QString& Source)
    : FFileName(FileName), FInsert(std::make_unique<TStatement>())
{
    const bool existed = QFileInfo(FileName).isFile() && QFileInfo(FileName).size() > 0;
    CheckOwnArchive(FileName, Source, existed);
    FDb = Open(FileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    try {
        if (existed) {
            // Read again through this connection, after a journal of a killed download of ours
            // has been played back.
            TStmt check;
            int rc = sqlite3_prepare_v2(FDb, "SELECT value FROM metadata WHERE name = ?1", -1,
                                        &check.Stmt, nullptr);
            if (NoSuchTable(FDb, rc))
                RaiseNoArchive(FileName);
            if (rc != SQLITE_OK)
                Fail();
            const std::optional<QString> source = MetadataValue(QString::fromLatin1(kSourceKey));
            const std::optional<QString> format = MetadataValue(QStringLiteral("format"));
            if (!source || *source != Source || format.value_or(QString()) != u"png")
                RaiseOtherSource(FileName);
        } else {
            Exec("BEGIN");
            Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
            Exec("CREATE TABLE IF NOT EXISTS metadata (name TEXT, value TEXT)");
            Exec("CREATE UNIQUE INDEX IF NOT EXISTS name ON metadata (name)");
            Exec("CREATE TABLE IF NOT EXISTS tiles (zoom_level INTEGER, tile_column INTEGER, "
                 "tile_row INTEGER, tile_data BLOB)");
            Exec("CREATE UNIQUE INDEX IF NOT EXISTS tile_index ON tiles "
                 "(zoom_level, tile_column, tile_row)");
            FInTransaction = true;
            SetMetadata(QStringLiteral("format"), QStringLiteral("png"));
            SetMetadata(QStringLiteral("type"), QStringLiteral("baselayer"));
            SetMetadata(QStringLiteral("version"), QStringLiteral("1"));
            SetMetadata(QString::fromLatin1(kSourceKey), Source);
            CommitLocked();
        }
        const int rc = sqlite3_prepare_v3(FDb,
                                          "INSERT OR REPLACE INTO tiles (zoom_level, tile_column, "
                                          "tile_row, tile_data) VALUES (?1, ?2, ?3, ?4)",
                                          -1, SQLITE_PREPARE_PERSISTENT, &FInsert->Stmt.Stmt,
                                          nullptr);
        if (rc != SQLITE_OK)
            Fail();
    } catch (...) {
        FInsert.reset();
        sqlite3_close_v2(FDb);
        throw;
    }
}

TMBTilesWriter::~TMBTilesWriter()
{
    try {
        Commit();
    } catch (const EMBTilesError&) {
        // What was not committed is fetched again next time.
    }
    FInsert.reset();
    sqlite3_close_v2(FDb);
}

void TMBTilesWriter::Fail() const
{
    Raise(sqlite3_extended_errcode(FDb), FFileName, FDb);
}

void TMBTilesWriter::Exec(const char* Sql)
{
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

void TMBTilesWriter::BeginIfNeeded()
{
    if (FInTransaction)
        return;
    Exec("BEGIN IMMEDIATE");
    FInTransaction = true;
    FTransactionStartMs = QDateTime::currentMSecsSinceEpoch();
    FPendingTiles = 0;
}

void TMBTilesWriter::CommitLocked()
{
    if (!FInTransaction)
        return;
    FInTransaction = false;
    if (sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(FDb);
        const QString message = Message(code, FFileName, FDb);
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        throw EMBTilesError(message.toStdString());
    }
}

void TMBTilesWriter::Commit()
{
    std::lock_guard lock(FLock);
    CommitLocked();
}

std::unordered_set<std::uint64_t> TMBTilesWriter::ExistingTiles() const
{
    std::lock_guard lock(FLock);
    std::unordered_set<std::uint64_t> keys;
    TStmt stmt;
    if (sqlite3_prepare_v2(FDb, "SELECT zoom_level, tile_column, tile_row FROM tiles", -1,
                           &stmt.Stmt, nullptr) != SQLITE_OK)
        Fail();
    int rc;
    while ((rc = sqlite3_step(stmt.Stmt)) == SQLITE_ROW) {
        const int zoom = sqlite3_column_int(stmt.Stmt, 0);
        const std::int64_t column = sqlite3_column_int64(stmt.Stmt, 1);
        const std::int64_t row = sqlite3_column_int64(stmt.Stmt, 2);
        if (zoom < 0 || zoom > MaxZoom || column < 0 || row < 0 ||
            column >= TileCount(TMapZoomLevel(zoom)) || row >= TileCount(TMapZoomLevel(zoom)))
            continue;
        const auto z = TMapZoomLevel(zoom);
        keys.insert(TileKey(TTile{z, std::uint32_t(column), FlipTileRow(z, std::uint32_t(row))}));
    }
    if (rc != SQLITE_DONE)
        Fail();
    return keys;
}

void TMBTilesWriter::WriteTile(const TTile& Tile, const QByteArray& Bytes)
{
    std::lock_guard lock(FLock);
    BeginIfNeeded();
    sqlite3_stmt* stmt = FInsert->Stmt.Stmt;
    sqlite3_bind_int(stmt, 1, Tile.Zoom);
    sqlite3_bind_int64(stmt, 2, Tile.ParameterX);
    sqlite3_bind_int64(stmt, 3, FlipTileRow(Tile.Zoom, Tile.ParameterY));
    sqlite3_bind_blob(stmt, 4, Bytes.constData(), int(Bytes.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) {
        const QString message = Message(sqlite3_extended_errcode(FDb), FFileName, FDb);
        if (sqlite3_get_autocommit(FDb))
            FInTransaction = false; // SQLite rolled it back itself
        throw EMBTilesError(message.toStdString());
    }
    if (++FPendingTiles >= kTilesPerCommit ||
        QDateTime::currentMSecsSinceEpoch() - FTransactionStartMs >= kCommitEveryMs)
        CommitLocked();
}

void TMBTilesWriter::SetMetadata(const QString& Name, const QString& Value)
{
    std::lock_guard lock(FLock);
    BeginIfNeeded();
    TStmt stmt;
    if (sqlite3_prepare_v2(FDb, "INSERT OR REPLACE INTO metadata (name, value) VALUES (?1, ?2)", -1,
                           &stmt.Stmt, nullptr) != SQLITE_OK)
        Fail();
    const QByteArray name = Name.toUtf8();
    const QByteArray value = Value.toUtf8();
    sqlite3_bind_text(stmt.Stmt, 1, name.constData(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt.Stmt, 2, value.constData(), int(value.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt.Stmt) != SQLITE_DONE)
        Fail();
}

std::optional<QString> TMBTilesWriter::MetadataValue(const QString& Name) const
{
    std::lock_guard lock(FLock);
    TStmt stmt;
    if (sqlite3_prepare_v2(FDb, "SELECT value FROM metadata WHERE name = ?1", -1, &stmt.Stmt,
                           nullptr) != SQLITE_OK)
        return std::nullopt;
    const QByteArray name = Name.toUtf8();
    sqlite3_bind_text(stmt.Stmt, 1, name.constData(), int(name.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt.Stmt) != SQLITE_ROW)
        return std::nullopt;
    return ColumnText(stmt.Stmt, 0);
}

void TMBTilesWriter::Finish(const QString& Name, const QString& Attribution,
                            const std::optional<std::array<double, 4>>& Bounds)
{
    std::lock_guard lock(FLock);
    std::optional<std::array<double, 4>> bounds = Bounds;
    if (const std::optional<QString> before = MetadataValue(QStringLiteral("bounds")))
        if (const auto old = ParseBounds(*before); old && bounds)
            bounds = std::array<double, 4>{std::min((*bounds)[0], (*old)[0]),
                                           std::min((*bounds)[1], (*old)[1]),
                                           std::max((*bounds)[2], (*old)[2]),
                                           std::max((*bounds)[3], (*old)[3])};

    int minZoom = -1;
    int maxZoom = -1;
    {
        TStmt stmt;
        if (sqlite3_prepare_v2(FDb,
                               "SELECT zoom_level, min(tile_column), max(tile_column), "
                               "min(tile_row), max(tile_row) FROM tiles GROUP BY zoom_level",
                               -1, &stmt.Stmt, nullptr) != SQLITE_OK)
            Fail();
        std::optional<std::array<double, 4>> extent;
        while (sqlite3_step(stmt.Stmt) == SQLITE_ROW) {
            const int zoom = sqlite3_column_int(stmt.Stmt, 0);
            if (zoom < 0 || zoom > MaxZoom)
                continue;
            const auto z = TMapZoomLevel(zoom);
            minZoom = minZoom < 0 ? zoom : std::min(minZoom, zoom);
            maxZoom = std::max(maxZoom, zoom);
            // Rows count from the south here: the highest row is the northernmost.
            const auto nw = TileBounds(TTile{z, std::uint32_t(sqlite3_column_int64(stmt.Stmt, 1)),
                                             FlipTileRow(z, std::uint32_t(sqlite3_column_int64(stmt.Stmt, 4)))});
            const auto se = TileBounds(TTile{z, std::uint32_t(sqlite3_column_int64(stmt.Stmt, 2)),
                                             FlipTileRow(z, std::uint32_t(sqlite3_column_int64(stmt.Stmt, 3)))});
            const std::array<double, 4> e{nw[0], se[1], se[2], nw[3]};
            extent = extent ? std::array<double, 4>{std::min((*extent)[0], e[0]),
                                                    std::min((*extent)[1], e[1]),
                                                    std::max((*extent)[2], e[2]),
                                                    std::max((*extent)[3], e[3])}
                            : e;
        }
        if (!bounds)
            bounds = extent;
    }
    if (bounds)
        SetMetadata(QStringLiteral("bounds"), BoundsText(*bounds));
    if (minZoom >= 0) {
        SetMetadata(QStringLiteral("minzoom"), QString::number(minZoom));
        SetMetadata(QStringLiteral("maxzoom"), QString::number(maxZoom));
    }
    SetMetadata(QStringLiteral("name"), Name);
    SetMetadata(QStringLiteral("attribution"), Attribution);
    CommitLocked();
}

} // namespace quendra::osm
