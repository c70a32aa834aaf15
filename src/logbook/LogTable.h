#pragma once
// The log held in memory and stored in its CSV file, with a current row and the browse / edit /
// insert states of a data set; also the item model the log's grid shows. Main thread only.

#include "logbook/LogRow.h"

#include <QAbstractTableModel>
#include <QString>

#include <stdexcept>
#include <vector>

namespace quendra::logbook {

// A log file that cannot be read or written; the message is meant for the user.
class ELogFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TLogState { dsBrowse, dsEdit, dsInsert };

class TLogTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TLogTable(QObject* parent = nullptr);

    // Loads fileName (an absent file is an empty log; a file whose header names only the first
    // columns, written before the others were added, reads with them empty) and positions on
    // the first row. A file this table cannot read leaves the log empty and is never written
    // over; throws ELogFileError saying so.
    void Open(const QString& fileName);
    // Drops an unposted insert or edit and writes the file if the log changed since it was
    // last written. Throws ELogFileError when the file cannot be written.
    void Close();
    const QString& FileName() const { return FFileName; }

    // Rows as posted, in table order; an unposted insert is not among them.
    const std::vector<TLogRow>& Rows() const { return FRows; }
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    // The current row, -1 in an empty log. Moving posts a pending insert or edit first.
    int RecNo() const { return FRecNo; }
    void SetRecNo(int row);
    void First();
    void Prior();
    void Next();
    void Last();

    TLogState State() const { return FState; }
    // Starts a new empty row before the current one (first when the log is empty).
    void Insert();
    // Starts changing the current row; nothing happens in an empty log.
    void Edit();
    // Sets a field of the pending row; only while inserting or editing. Cut to kLogFieldSize.
    void SetField(TLogField field, const QString& value);
    // A field of the current row as shown (the pending values while inserting or editing).
    QString Field(TLogField field) const;
    // Makes the pending row part of the log and writes the file. The row stays in memory when
    // writing fails: throws ELogFileError, and the next write stores it.
    void Post();
    void Cancel();
    // Deletes the current row and writes the file (throws like Post); cancels a pending insert.
    void Delete();
    // True while the file does not hold what is in memory.
    bool Modified() const { return FModified; }
    // Writes the whole file atomically; throws ELogFileError("Unable to write to csv file %s: "
    // and the German reason).
    void Save();
    // Adds rows after the last one in one atomic write of the file (posting a pending insert or
    // edit first) and makes the first of them the current row. When the write fails the log
    // stays as it was and ELogFileError says why.
    void Append(std::vector<TLogRow> rows);
    // Puts rows (as many as the log holds, in its order) in place of the log's rows in one
    // atomic write of the file (posting a pending insert or edit first); the current row stays.
    // When the write fails the log stays as it was and ELogFileError says why.
    void ReplaceRows(std::vector<TLogRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The current row moved or the table changed; row is -1 when the log is empty.
    void CurrentChanged(int row);
    void StateChanged(quendra::logbook::TLogState state);
    // The posted rows (Rows()) change: count rows from first are about to be removed or given
    // new values (Rows() still holds the old ones), or were added, removed or given new values.
    // A pending insert or edit is not reported until it is posted; Open() resets the model
    // instead.
    void PostedRowsAboutToBeRemoved(int first, int count);
    void PostedRowsAboutToChange(int first, int count);
    void PostedRowsInserted(int first, int count);
    void PostedRowsRemoved(int first, int count);
    void PostedRowsChanged(int first, int count);

private:
    void CheckBrowseMode();
    // The file's bytes: the header, the rows, then more (rows not yet in the log).
    static QByteArray FileBytes(const std::vector<TLogRow>& rows, const std::vector<TLogRow>& more);
    void WriteFile(const QByteArray& bytes);
    void SetState(TLogState state);
    void MoveTo(int row);
    int ShownRows() const;
    const TLogRow& ShownRow(int row) const;

    QString FFileName;
    std::vector<TLogRow> FRows;
    TLogRow FBuffer; // the pending row while inserting or editing
    int FRecNo = -1;
    TLogState FState = TLogState::dsBrowse;
    bool FModified = false;
    bool FWriteLocked = false; // the file could not be read: keep it as it is
    bool FReshaping = false;   // rows are being inserted or removed
};

} // namespace quendra::logbook
