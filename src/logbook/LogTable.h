#pragma once
// The log held in memory and stored in its CSV file, with a current row and the browse / edit /
// insert states of a data set; also the item model the log's grid shows. Main thread only.

#include "logbook/AdifReader.h"
#include "logbook/LogRow.h"

#include <QAbstractTableModel>
#include <QString>

#include <stdexcept>
#include <string>
#include <thread>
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
    // Waits for a reading in the background to end.
    ~TLogTable() override;

    // Loads fileName (an absent file is an empty log; a file whose header names only the first
    // columns, written before the others were added, reads with them empty) and positions on
    // the first row. A file this table cannot read leaves the log empty and is never written
    // over; throws ELogFileError saying so.
    void Open(const QString& fileName);
    // The same, the file read on another thread: the window shows at once and the rows join
    // the table on its own thread when they are read (a model reset); a file that cannot be
    // read is told through OpenFailed. Until then the log is empty and anything that changes
    // it, moves in it or writes it first waits for the reading to end, so nothing is ever
    // written over a log not yet read.
    void OpenInBackground(const QString& fileName);
    // Whether the background reading has not joined the table yet.
    bool Loading() const { return FLoading; }
    // Takes the rows of a background reading now, waiting for it if need be; nothing when none
    // is going on. Readers of Rows() that must see the whole log call it first.
    void WaitForLoad();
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
    // Adds one QSO given as ADIF fields after the last row, as Append does (WSJT-X's logged
    // QSOs, say): the columns as the ADIF import maps them (CALL, QSO_DATE, TIME_ON required),
    // every field of the record kept with the row and given back by the complete export.
    // Throws EAdifReadError with the German reason when the fields are no QSO, ELogFileError
    // when the file cannot be written (the log then stays as it was).
    void AppendAdifQso(const TAdifRecord& record);
    // Puts rows (as many as the log holds, in its order) in place of the log's rows in one
    // atomic write of the file (posting a pending insert or edit first); the current row stays.
    // When the write fails the log stays as it was and ELogFileError says why.
    void ReplaceRows(std::vector<TLogRow> rows);

    // A row as the grid shows it (the pending values while inserting or editing), 0..rowCount()-1.
    const TLogRow& ShownRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // A file read in the background could not be read (the message says why and that it stays
    // as it is).
    void OpenFailed(const QString& message);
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
    // A row's line in the file with every column (CR LF at its end); Wide when the row needs
    // more than the classic columns.
    struct TFileLine
    {
        QByteArray Bytes;
        bool Wide = false;
    };
    struct TLoaded
    {
        std::vector<TLogRow> Rows;
        std::vector<TFileLine> Lines;
        std::string Failure; // the German message; empty when the file was read
    };
    // Reads the file; any thread.
    static TLoaded Load(const QString& fileName);
    void Adopt(const QString& fileName, TLoaded loaded);
    void CheckBrowseMode();
    static TFileLine EncodeLine(const TLogRow& row);
    // The lines of every row, made when the file is first written.
    void BuildLines();
    // The file's bytes: the header, the lines, then more (rows not yet in the log).
    static QByteArray JoinLines(const std::vector<TFileLine>& lines,
                                const std::vector<TFileLine>& more);
    void WriteFile(const QByteArray& bytes);
    void SetState(TLogState state);
    void MoveTo(int row);
    int ShownRows() const;

    QString FFileName;
    std::vector<TLogRow> FRows;
    std::vector<TFileLine> FLines; // FRows' lines in the file once built, else empty
    TLogRow FBuffer; // the pending row while inserting or editing
    int FRecNo = -1;
    TLogState FState = TLogState::dsBrowse;
    bool FModified = false;
    bool FWriteLocked = false; // the file could not be read: keep it as it is
    bool FReshaping = false;   // rows are being inserted or removed
    bool FLoading = false;
    std::thread FLoader;
    TLoaded FLoaded; // written by the loader, read after joining it
};

} // namespace quendra::logbook
