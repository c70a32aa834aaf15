#include "logbook/LogTable.h"

#include "logbook/CsvFile.h"

#include "common/AtomicFile.h"
#include "common/CodePage.h"

#include <QFile>

#include <algorithm>

namespace quendra::logbook {

namespace {

QStringList HeaderFields()
{
    QStringList names;
    for (const TLogColumn& column : kLogColumns)
        names.append(QString::fromLatin1(column.CsvName));
    return names;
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

void TLogTable::Open(const QString& fileName)
{
    if (FState != TLogState::dsBrowse)
        Cancel();
    FReshaping = true;
    beginResetModel();
    FFileName = fileName;
    FRows.clear();
    FRecNo = -1;
    FState = TLogState::dsBrowse;
    FModified = false;
    FWriteLocked = false;
    std::string failure;
    QFile file(fileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            failure = Unreadable(fileName, file.errorString());
        } else {
            try {
                const std::vector<QStringList> records = ReadCsv(file.readAll());
                if (!records.empty() && !IsLeadingPartOfHeader(records.front()))
                    throw ELogFileError(
                        Unreadable(fileName, QStringLiteral("die Kopfzeile nennt nicht die "
                                                            "Spalten des Logbuchs")));
                const qsizetype columns = records.empty() ? 0 : records.front().size();
                for (std::size_t r = 1; r < records.size(); ++r) {
                    const QStringList& fields = records[r];
                    // Values beyond the columns the file names would be lost by the next write
                    // or land in a column they were never meant for.
                    if (fields.size() > columns)
                        throw ELogFileError(Unreadable(
                            fileName, QStringLiteral("Eintrag %1 hat %2 statt %3 Spalten")
                                          .arg(r)
                                          .arg(fields.size())
                                          .arg(columns)));
                    TLogRow row;
                    std::copy(fields.begin(), fields.end(), row.begin());
                    FRows.push_back(std::move(row));
                }
            } catch (const ECsvFormatError& e) {
                failure = Unreadable(fileName, QStringLiteral("in Zeile %1 steht ein "
                                                              "Anführungszeichen falsch")
                                                   .arg(e.Line()));
            } catch (const ELogFileError& e) {
                failure = e.what();
            }
        }
    }
    if (!failure.empty()) {
        FRows.clear();
        FWriteLocked = true;
    }
    FRecNo = FRows.empty() ? -1 : 0;
    endResetModel();
    FReshaping = false;
    emit CurrentChanged(FRecNo);
    emit StateChanged(FState);
    if (!failure.empty())
        throw ELogFileError(failure);
}

void TLogTable::Close()
{
    if (FState != TLogState::dsBrowse)
        Cancel();
    if (FModified)
        Save();
}

void TLogTable::SetRecNo(int row)
{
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
    if (FState != TLogState::dsBrowse || FRows.empty())
        return;
    FBuffer = FRows[static_cast<std::size_t>(FRecNo)];
    SetState(TLogState::dsEdit);
}

void TLogTable::SetField(TLogField field, const QString& value)
{
    if (FState == TLogState::dsBrowse)
        throw std::logic_error("TLogTable::SetField outside insert or edit");
    FBuffer[static_cast<int>(field)] = value.left(kLogFieldSize);
    const QModelIndex cell = index(FRecNo, static_cast<int>(field));
    emit dataChanged(cell, cell);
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
        FRows.insert(FRows.begin() + FRecNo, FBuffer);
    } else {
        emit PostedRowsAboutToChange(FRecNo, 1);
        FRows[static_cast<std::size_t>(FRecNo)] = FBuffer;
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
    WriteFile(FileBytes(FRows, {}));
    FModified = false;
}

void TLogTable::Append(std::vector<TLogRow> rows)
{
    CheckBrowseMode();
    if (rows.empty())
        return;
    // Written before the rows join the log: a failed write leaves the log as it was.
    WriteFile(FileBytes(FRows, rows));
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

void TLogTable::ReplaceRows(std::vector<TLogRow> rows)
{
    CheckBrowseMode();
    if (rows.size() != FRows.size())
        throw std::logic_error("TLogTable::ReplaceRows with another number of rows");
    if (rows.empty())
        return;
    WriteFile(FileBytes(rows, {}));
    emit PostedRowsAboutToChange(0, RecordCount());
    FRows = std::move(rows);
    FModified = false;
    emit dataChanged(index(0, 0), index(RecordCount() - 1, kLogFieldCount - 1));
    emit PostedRowsChanged(0, RecordCount());
}

QByteArray TLogTable::FileBytes(const std::vector<TLogRow>& rows, const std::vector<TLogRow>& more)
{
    // As text first and converted once: a converter per line would cost more than the lines.
    QString text;
    text.reserve(static_cast<qsizetype>(rows.size() + more.size() + 1) * 64);
    const QStringList header = HeaderFields();
    AppendCsvRecord(text, header.constData(), header.size());
    for (const auto* list : {&rows, &more})
        for (const TLogRow& row : *list)
            AppendCsvRecord(text, row.data(), kLogFieldCount);
    return ToAnsi(text);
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
