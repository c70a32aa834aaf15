#pragma once
// Countries as the program uses them: the country file in use (Debian's by default, or the one
// the user chose) and the worked-before index of the log, which follows every posted change of
// the log at once. The index of a large log is built on a thread of its own; until it is there,
// the country of a call is known and its status is not. Window's thread only.

#include "dxcc/CountryFile.h"
#include "dxcc/WorkedIndex.h"
#include "logbook/CallInfo.h"
#include "logbook/LogRow.h"

#include <QObject>
#include <QString>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quendra {

namespace logbook {
class TLogTable;
}

class TCountryController : public QObject
{
    Q_OBJECT

public:
    // No file is loaded and no log followed yet.
    explicit TCountryController(QObject* parent = nullptr);
    // Waits for an index still being built.
    ~TCountryController() override;

    // Debian's country file from hamradio-files.
    static QString DefaultFileName();

    // Loads fileName (empty: DefaultFileName()) and rebuilds the index with it. A file that
    // cannot be read or is no country file throws dxcc::ECountryFileError with the German reason
    // and leaves the file in use (and the index) as they were.
    void UseFile(const QString& fileName);
    // UseFile(fileName), else UseFile() with Debian's file, on a thread of its own: the start
    // does not wait for the file. Whatever asks for the file before it is there (File, Resolve,
    // Status, UseFile) waits for it, so that no call is answered without it. Once it is in use
    // (or neither could be), LoadFinished tells on the window's thread what failed.
    void LoadInBackground(const QString& fileName);
    // The file as chosen (empty: the default), and the one in use (nullptr before a load
    // succeeded once).
    const QString& ChosenFile() const
    {
        Settle();
        return FChosen;
    }
    const std::shared_ptr<const dxcc::TCountryFile>& File() const
    {
        Settle();
        return FFile;
    }

    // The country of a call; unknown while no file is in use.
    dxcc::TResolution Resolve(QStringView callsign) const;
    // The status of a QSO with callsign; nullopt while the index is being built or no file is in
    // use. No heap allocation.
    std::optional<dxcc::TWorkedStatus> Status(QStringView callsign, QStringView band,
                                              QStringView mode) const;
    // The log whose QSOs count, followed from now on; borrowed, null for none. It must outlive
    // the controller or be taken back first.
    void SetLog(logbook::TLogTable* table);
    // Reads the log again from the start (the log was opened anew).
    void RebuildIndex();
    bool IndexReady() const { return FIndex != nullptr; }
    // Waits until a load and a build under way have arrived (tests, the start-up measurement).
    void WaitForIndex();

    // The answer the logbook asks for; lives as long as the controller.
    logbook::TCallInfoSource CallInfoSource();
    // The entity's name as shown: a WAE-only entity after its DXCC entity ("Italy (Sicily)").
    static QString EntityName(const dxcc::TResolution& resolution);

signals:
    // Another country file is in use.
    void FileChanged();
    // The index was built or followed a change of the log.
    void StatusChanged();
    // A LoadInBackground has ended: chosenFailed why the chosen file was not taken (empty: it
    // was, or none was chosen), noneLoaded why no file is in use (empty: one is).
    void LoadFinished(const QString& chosenFailed, const QString& noneLoaded);

private:
    // The fields of a log row the index counts, as texts, in the log's order.
    struct TRowKey
    {
        QString Callsign, Date, Band, Mode, Dxcc;
    };
    static TRowKey KeyOf(const logbook::TLogRow& row);
    static dxcc::TWorkedQso Qso(const TRowKey& key);
    void AboutToBeRemoved(int first, int count);
    void AboutToChange(int first, int count);
    void Inserted(int first, int count);
    void Removed(int first, int count);
    void Changed(int first, int count);
    void Count(const TRowKey& key, bool add);
    void CountRows(int first, int count, bool add);
    void StartBuild();
    void Collect();
    // The file in use from now on, as chosen (empty: the default); the index follows it.
    void Use(std::shared_ptr<const dxcc::TCountryFile> file, const QString& chosen);
    // Takes over a background load that has ended or, when asked before, waits for it.
    void Settle() const;
    void TakeLoaded();

    struct TLoaded
    {
        std::shared_ptr<const dxcc::TCountryFile> File;
        QString Chosen, ChosenFailed, NoneLoaded;
    };
    std::future<TLoaded> FLoading;

    logbook::TLogTable* FTable = nullptr;
    QString FChosen;
    std::shared_ptr<const dxcc::TCountryFile> FFile;
    // The rows of a change that is under way, as they were before it.
    std::vector<TRowKey> FChanging;
    bool FRebuilding = false; // the change is too large to be counted row by row
    std::unique_ptr<dxcc::TWorkedIndex> FIndex;
    // While a build runs, the changes of the log that it does not hold yet.
    std::vector<std::pair<bool, dxcc::TWorkedQso>> FPending;
    std::thread FBuilder;
    unsigned FGeneration = 0;
    std::mutex FBuiltMutex; // guards what the builder hands over
    std::unique_ptr<dxcc::TWorkedIndex> FBuilt;
    unsigned FBuiltGeneration = 0;
};

} // namespace quendra
