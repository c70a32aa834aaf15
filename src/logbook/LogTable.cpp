#include "logbook/LogTable.h"

#include "logbook/AdifFields.h"
#include "logbook/AdifImport.h"
#include "logbook/CsvFile.h"
#include "logbook/LogText.h"

#include "common/AtomicFile.h"
#include "common/CodePage.h"

#include <QFile>
#include <QSet>

#include <algorithm>

#include <malloc.h>

namespace quendra::logbook {

namespace {

QStringList HeaderFields(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromLatin1(kLogColumns[i].CsvName));
    return names;
}

// The column "Adif" in the file: '&' as "&amp;", a character Windows-1252 lacks as "&#N;" (its
// code point), so that the file's code page holds every text exactly.
QString EscapeForFile(const QString& text)
{
    if (!text.contains(u'&') && FitsWindows1252(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const char32_t point : text.toUcs4()) {
        if (point == U'&') {
            out += QStringLiteral("&amp;");
            continue;
        }
        const QString one = QString::fromUcs4(&point, 1);
        if (FitsWindows1252(one))
            out += one;
        else
            out += QStringLiteral("&#%1;").arg(static_cast<uint>(point));
    }
    return out;
}

QString UnescapeFromFile(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (QStringView(text).mid(i).startsWith(u"&amp;")) {
                out += u'&';
                i += 4;
                continue;
            }
            const qsizetype end = text.indexOf(u';', i);
            if (end > i + 2 && text[i + 1] == u'#' && end - i <= 10) {
                bool ok = false;
                const uint point = QStringView(text).mid(i + 2, end - i - 2).toUInt(&ok);
                if (ok && point > 0 && point <= 0x10FFFF) {
                    const char32_t c = point;
                    out += QString::fromUcs4(&c, 1);
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// Exact texts the classic columns cannot hold stand in "Adif" under "@" and the column's name.
const QString kExactPrefix = QStringLiteral("@");

bool ColumnHoldsExactly(const QString& value)
{
    return value.size() <= kLogFieldSize && FitsWindows1252(value);
}

// The row as the file holds it; wide is set when it needs more than the classic columns.
TLogRow FileForm(const TLogRow& row, bool& wide)
{
    const QString& further = FieldOf(row, TLogField::Adif);
    bool plain = further.isEmpty();
    bool clean = true;
    for (const QString& value : row)
        clean = clean && !NeedsCleaning(value, true);
    for (int i = 0; plain && i < kLogFieldCount - 1; ++i)
        plain = ColumnHoldsExactly(row[i]) && (i < kClassicFieldCount || row[i].isEmpty());
    if (plain && clean)
        return row;
    if (!clean) {
        // Control characters never reach the file, whatever a file read before held.
        TLogRow cleaned = row;
        for (QString& value : cleaned)
            value = CleanText(value, true);
        if (plain)
            return cleaned;
        return FileForm(cleaned, wide);
    }
    wide = true;
    TLogRow file = row;
    std::vector<TAdifField> fields = SplitAdifFields(further);
    for (int i = 0; i < kLogFieldCount - 1; ++i) {
        if (ColumnHoldsExactly(row[i]))
            continue;
        file[i] = row[i].left(kLogFieldSize);
        fields.push_back({kExactPrefix + QLatin1StringView(kLogColumns[i].CsvName), row[i]});
    }
    file[static_cast<int>(TLogField::Adif)] = EscapeForFile(JoinAdifFields(fields));
    return file;
}

// The exact texts back into their columns, unless someone changed the column since.
void RestoreFromFile(TLogRow& row)
{
    QString& further = row[static_cast<int>(TLogField::Adif)];
    if (further.isEmpty())
        return;
    further = UnescapeFromFile(further);
    if (!further.contains(QStringLiteral("<@")))
        return;
    std::vector<TAdifField> fields = SplitAdifFields(further);
    std::vector<TAdifField> rest;
    for (TAdifField& field : fields) {
        if (!field.Name.startsWith(kExactPrefix)) {
            rest.push_back(std::move(field));
            continue;
        }
        const QStringView name = QStringView(field.Name).mid(kExactPrefix.size());
        for (int i = 0; i < kLogFieldCount - 1; ++i) {
            if (name != QLatin1StringView(kLogColumns[i].CsvName))
                continue;
            if (FromAnsi(ToAnsi(field.Value.left(kLogFieldSize))) == row[i])
                row[i] = field.Value;
        }
    }
    further = JoinAdifFields(rest);
}

// A file written before columns were added names a leading part of today's columns; it reads
// with the missing columns empty and gets the full header at its next write.
bool IsLeadingPartOfHeader(const QStringList& names)
{
    if (names.size() > kLogFieldCount)
        return false;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(QLatin1StringView(kLogColumns[i].CsvName), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Unreadable(const QString& fileName, const QString& why)
{
    return Utf8(QStringLiteral("Das Logbuch %1 kann nicht gelesen werden: %2. Die Datei bleibt "
                               "unverändert, neue Einträge werden nicht in ihr gespeichert.")
                    .arg(fileName, why));
}

} // namespace

TLogTable::TLogTable(QObject* parent) : QAbstractTableModel(parent) {}


TLogTable::TLoaded TLogTable::Load(const QString& fileName)
{
    TLoaded loaded;
    QFile file(fileName);
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.Failure = Unreadable(fileName, file.errorString());
        return loaded;
    }
    try {
        qsizetype columns = -1;
        int record = 0;
        // Texts that recur (dates, bands, modes, reports, stations worked again) are kept once
        // and shared by their rows.
        QSet<QString> shared;
        ReadCsv(file.readAll(), [&](QStringList&& fields) {
            if (columns < 0) {
                if (!IsLeadingPartOfHeader(fields))
                    throw ELogFileError(Unreadable(
                        fileName,
                        QStringLiteral("die Kopfzeile nennt nicht die Spalten des Logbuchs")));
                columns = fields.size();
                return;
            }
            ++record;
            // Values beyond the columns the file names would be lost by the next write or
            // land in a column they were never meant for.
            if (fields.size() > columns)
                throw ELogFileError(
                    Unreadable(fileName, QStringLiteral("Eintrag %1 hat %2 statt %3 Spalten")
                                             .arg(record)
                                             .arg(fields.size())
                                             .arg(columns)));
            TLogRow row;
            std::move(fields.begin(), fields.end(), row.begin());
            RestoreFromFile(row);
            for (int i = 0; i < kLogFieldCount; ++i) {
                if (row[i].isEmpty() || i == static_cast<int>(TLogField::Comment) ||
                    i == static_cast<int>(TLogField::Adif))
                    continue;
                const auto known = shared.constFind(row[i]);
                if (known != shared.cend())
                    row[i] = *known;
                else
                    shared.insert(row[i]);
            }
            loaded.Rows.push_back(std::move(row));
        });
    } catch (const ECsvFormatError& e) {
        loaded.Failure = Unreadable(
            fileName, QStringLiteral("in Zeile %1 steht ein Anführungszeichen falsch").arg(e.Line()));
    } catch (const ELogFileError& e) {
        loaded.Failure = e.what();
    }
    if (!loaded.Failure.empty()) {
        loaded.Rows.clear();
        return loaded;
    }
    // The lines a write needs, made here (on the reading thread when in the background) so
    // that the first LOG encodes only its own row.
    loaded.Lines.reserve(loaded.Rows.size());
    for (const TLogRow& row : loaded.Rows)
        loaded.Lines.push_back(EncodeLine(row));
    return loaded;
}

void TLogTable::Open(const QString& fileName)
{
    WaitForLoad();
    if (FState != TLogState::dsBrowse)
        Cancel();
    TLoaded loaded = Load(fileName);
    const std::string failure = loaded.Failure;
    Adopt(fileName, std::move(loaded));
    if (!failure.empty())
        throw ELogFileError(failure);
}

void TLogTable::OpenInBackground(const QString& fileName)
{
    WaitForLoad();
    if (FState != TLogState::dsBrowse)
        Cancel();
    Adopt(fileName, TLoaded());
    FLoading = true;
    FLoader = std::thread([this, fileName] {
        FLoaded = Load(fileName);
        // The rows join the table on its own thread.
        QMetaObject::invokeMethod(this, [this] { WaitForLoad(); }, Qt::QueuedConnection);
    });
}

void TLogTable::WaitForLoad()
{
    if (!FLoading)
        return;
    FLoader.join();
    FLoading = false;
    TLoaded loaded = std::move(FLoaded);
    FLoaded = TLoaded();
    const QString failure = QString::fromStdString(loaded.Failure);
    Adopt(FFileName, std::move(loaded));
    // Reading held the whole file twice over for a moment; that memory goes back to the system.
    malloc_trim(0);
    if (!failure.isEmpty())
        emit OpenFailed(failure);
}

TLogTable::~TLogTable()
{
    if (FLoader.joinable())
        FLoader.join();
}

void TLogTable::Adopt(const QString& fileName, TLoaded loaded)
{
    FReshaping = true;
    beginResetModel();
    FFileName = fileName;
    FRows = std::move(loaded.Rows);
    FLines = std::move(loaded.Lines);
    FState = TLogState::dsBrowse;
    FModified = false;
    FWriteLocked = !loaded.Failure.empty();
    FRecNo = FRows.empty() ? -1 : 0;
    endResetModel();
    FReshaping = false;
    emit CurrentChanged(FRecNo);
    emit StateChanged(FState);
}

void TLogTable::Close()
{
    WaitForLoad();
    if (FState != TLogState::dsBrowse)
        Cancel();
    if (FModified)
        Save();
}

void TLogTable::SetRecNo(int row)
{
    WaitForLoad();
    // A view moves its current index while rows come and go; the table places its own.
    if (FReshaping)
        return;
    CheckBrowseMode();
    if (FRows.empty())
        return;
    MoveTo(std::clamp(row, 0, RecordCount() - 1));
}

void TLogTable::First()
{
    SetRecNo(0);
}
void TLogTable::Prior()
{
    SetRecNo(FRecNo - 1);
}
void TLogTable::Next()
{
    SetRecNo(FRecNo + 1);
}
void TLogTable::Last()
{
    SetRecNo(RecordCount() - 1);
}

void TLogTable::MoveTo(int row)
{
    if (row == FRecNo)
        return;
    FRecNo = row;
    emit CurrentChanged(FRecNo);
}

void TLogTable::Insert()
{
    WaitForLoad();
    CheckBrowseMode();
    const int at = std::max(FRecNo, 0);
    FReshaping = true;
    beginInsertRows({}, at, at);
    FBuffer = TLogRow();
    FRecNo = at;
    FState = TLogState::dsInsert;
    endInsertRows();
    FReshaping = false;
    emit CurrentChanged(FRecNo);
    emit StateChanged(FState);
}

void TLogTable::Edit()
{
    WaitForLoad();
    if (FState != TLogState::dsBrowse || FRows.empty())
        return;
    FBuffer = FRows[static_cast<std::size_t>(FRecNo)];
    SetState(TLogState::dsEdit);
}

void TLogTable::SetField(TLogField field, const QString& value)
{
    if (FState == TLogState::dsBrowse)
        throw std::logic_error("TLogTable::SetField outside insert or edit");
    // Control characters never reach the file, whoever sets the field.
    const QString clean = CleanText(value, true);
    QString& cell = FBuffer[static_cast<int>(field)];
    if (cell == clean)
        return;
    cell = clean;
    // The user's text wins over the form the QSO came with.
    if (field != TLogField::Adif)
        DropOriginalsOf(FBuffer, field);
    const QModelIndex at = index(FRecNo, static_cast<int>(field));
    emit dataChanged(at, at);
}

QString TLogTable::Field(TLogField field) const
{
    if (FRecNo < 0)
        return {};
    return ShownRow(FRecNo)[static_cast<int>(field)];
}

void TLogTable::Post()
{
    if (FState == TLogState::dsBrowse)
        return;
    const bool inserted = FState == TLogState::dsInsert;
    if (inserted) {
        // The file's lines follow the rows, so that a write encodes only what changed.
        const bool built = FLines.size() == FRows.size();
        FRows.insert(FRows.begin() + FRecNo, FBuffer);
        if (built)
            FLines.insert(FLines.begin() + FRecNo, EncodeLine(FBuffer));
    } else {
        emit PostedRowsAboutToChange(FRecNo, 1);
        FRows[static_cast<std::size_t>(FRecNo)] = FBuffer;
        if (FLines.size() == FRows.size())
            FLines[static_cast<std::size_t>(FRecNo)] = EncodeLine(FBuffer);
    }
    FModified = true;
    SetState(TLogState::dsBrowse);
    if (inserted)
        emit PostedRowsInserted(FRecNo, 1);
    else
        emit PostedRowsChanged(FRecNo, 1);
    Save();
}

void TLogTable::Cancel()
{
    if (FState == TLogState::dsEdit) {
        SetState(TLogState::dsBrowse);
        emit dataChanged(index(FRecNo, 0), index(FRecNo, kLogFieldCount - 1));
        return;
    }
    if (FState != TLogState::dsInsert)
        return;
    const int row = FRecNo;
    FReshaping = true;
    beginRemoveRows({}, row, row);
    FState = TLogState::dsBrowse;
    endRemoveRows();
    FReshaping = false;
    FRecNo = std::min(row, RecordCount() - 1);
    emit CurrentChanged(FRecNo);
    emit StateChanged(FState);
}

void TLogTable::Delete()
{
    WaitForLoad();
    if (FState == TLogState::dsInsert) {
        Cancel();
        return;
    }
    if (FState == TLogState::dsEdit)
        Cancel();
    if (FRows.empty())
        return;
    const int row = FRecNo;
    emit PostedRowsAboutToBeRemoved(row, 1);
    FReshaping = true;
    beginRemoveRows({}, row, row);
    if (FLines.size() == FRows.size())
        FLines.erase(FLines.begin() + row);
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
    FReshaping = false;
    FRecNo = std::min(row, RecordCount() - 1);
    FModified = true;
    emit PostedRowsRemoved(row, 1);
    emit CurrentChanged(FRecNo);
    Save();
}

void TLogTable::Save()
{
    WaitForLoad();
    BuildLines();
    WriteFile(JoinLines(FLines, {}));
    FModified = false;
}

void TLogTable::Append(std::vector<TLogRow> rows)
{
    WaitForLoad();
    CheckBrowseMode();
    if (rows.empty())
        return;
    for (TLogRow& row : rows)
        for (QString& value : row)
            if (NeedsCleaning(value, true))
                value = CleanText(value, true);
    // Written before the rows join the log: a failed write leaves the log as it was.
    BuildLines();
    std::vector<TFileLine> more;
    more.reserve(rows.size());
    for (const TLogRow& row : rows)
        more.push_back(EncodeLine(row));
    WriteFile(JoinLines(FLines, more));
    FLines.insert(FLines.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
    const int first = RecordCount();
    FReshaping = true;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    FRows.insert(FRows.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
    FReshaping = false;
    FModified = false;
    FRecNo = first;
    emit PostedRowsInserted(first, RecordCount() - first);
    emit CurrentChanged(FRecNo);
}

void TLogTable::AppendAdifQso(const TAdifRecord& record)
{
    QString refusal;
    std::optional<TLogRow> row = AdifQsoRow(record, &refusal);
    if (!row)
        throw EAdifReadError(
            QStringLiteral("Das QSO wird nicht geloggt: %1").arg(refusal).toStdString());
    Append({std::move(*row)});
}

void TLogTable::ReplaceRows(std::vector<TLogRow> rows)
{
    WaitForLoad();
    CheckBrowseMode();
    if (rows.size() != FRows.size())
        throw std::logic_error("TLogTable::ReplaceRows with another number of rows");
    if (rows.empty())
        return;
    std::vector<TFileLine> lines;
    lines.reserve(rows.size());
    for (const TLogRow& row : rows)
        lines.push_back(EncodeLine(row));
    WriteFile(JoinLines(lines, {}));
    emit PostedRowsAboutToChange(0, RecordCount());
    FRows = std::move(rows);
    FLines = std::move(lines);
    FModified = false;
    emit dataChanged(index(0, 0), index(RecordCount() - 1, kLogFieldCount - 1));
    emit PostedRowsChanged(0, RecordCount());
}

TLogTable::TFileLine TLogTable::EncodeLine(const TLogRow& row)
{
    bool wide = false;
    const TLogRow file = FileForm(row, wide);
    QString text;
    text.reserve(96);
    AppendCsvRecord(text, file.data(), kLogFieldCount);
    return {ToAnsi(text), wide};
}

void TLogTable::BuildLines()
{
    if (FLines.size() == FRows.size())
        return;
    FLines.clear();
    FLines.reserve(FRows.size());
    for (const TLogRow& row : FRows)
        FLines.push_back(EncodeLine(row));
}

QByteArray TLogTable::JoinLines(const std::vector<TFileLine>& lines,
                                const std::vector<TFileLine>& more)
{
    // A log that needs none of the added columns keeps the classic file, which older versions
    // of the program read: its lines without the three empty added fields.
    bool wide = false;
    qsizetype size = 256;
    for (const auto* list : {&lines, &more})
        for (const TFileLine& line : *list) {
            wide = wide || line.Wide;
            size += line.Bytes.size();
        }
    QByteArray bytes;
    bytes.reserve(size);
    QString header;
    const QStringList names = HeaderFields(wide ? kLogFieldCount : kClassicFieldCount);
    AppendCsvRecord(header, names.constData(), names.size());
    bytes.append(ToAnsi(header));
    constexpr qsizetype kAdded = kLogFieldCount - kClassicFieldCount; // ";;;" before CR LF
    for (const auto* list : {&lines, &more})
        for (const TFileLine& line : *list) {
            if (wide) {
                bytes.append(line.Bytes);
            } else {
                bytes.append(line.Bytes.constData(), line.Bytes.size() - 2 - kAdded);
                bytes.append("\r\n", 2);
            }
        }
    return bytes;
}

void TLogTable::WriteFile(const QByteArray& bytes)
{
    // The message as ever, then why, as the other files of the program say it.
    const auto failed = [this](const QString& why) {
        return ELogFileError(
            Utf8(QStringLiteral("Unable to write to csv file %1: %2").arg(FFileName, why)));
    };
    if (FFileName.isEmpty())
        throw ELogFileError("Unable to write to csv file ");
    if (FWriteLocked)
        throw failed(QStringLiteral("die Datei konnte beim Öffnen nicht gelesen werden und "
                                    "bleibt deshalb unverändert"));
    try {
        WriteFileAtomically(FFileName, bytes);
    } catch (const EAtomicWriteError& e) {
        throw failed(e.Reason());
    }
}

void TLogTable::CheckBrowseMode()
{
    if (FState != TLogState::dsBrowse)
        Post();
}

void TLogTable::SetState(TLogState state)
{
    if (FState == state)
        return;
    FState = state;
    emit StateChanged(FState);
}

int TLogTable::ShownRows() const
{
    return RecordCount() + (FState == TLogState::dsInsert ? 1 : 0);
}

const TLogRow& TLogTable::ShownRow(int row) const
{
    if (FState != TLogState::dsBrowse && row == FRecNo)
        return FBuffer;
    if (FState == TLogState::dsInsert && row > FRecNo)
        --row;
    return FRows[static_cast<std::size_t>(row)];
}

int TLogTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ShownRows();
}

int TLogTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kLogFieldCount;
}

QVariant TLogTable::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= ShownRows())
        return {};
    return ShownRow(index.row())[index.column()];
}

QVariant TLogTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= kLogFieldCount)
        return {};
    return QString::fromLatin1(kLogColumns[section].Caption);
}

} // namespace quendra::logbook
