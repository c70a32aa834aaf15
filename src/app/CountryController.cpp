/*
 * Resolves callsigns against a loaded country file and keeps a worked-before index in step with
 * the log table. A file arrives through UseFile or a background load; either way Use stores it and
 * RebuildIndex starts a builder thread on a copy of the log's fields. Row changes announced by the
 * table meanwhile go into FPending, which Collect replays on the finished index before putting it
 * into use. Later changes are counted directly, or by a new build when many rows change at once.
 * FGeneration tells a current build from an outdated one.
 */
#include "app/CountryController.h"

#include "logbook/LogTable.h"
#include "logbook/RegionalDateTime.h"

#include <QAbstractItemModel>

namespace quendra {

namespace {

// More rows than this in one change (an import, "Länder nachtragen") are counted anew on the
// builder's thread rather than one by one on the window's.
constexpr int kRowsCountedInPlace = 1000;

QDate DateOf(const logbook::TDateTimeReader& reader, const QString& text)
{
    try {
        return reader.Date(text);
    } catch (const logbook::EConvertError&) {
        return {}; // the QSO still counts, without a date
    }
}

} // namespace

TCountryController::TCountryController(QObject* parent) : QObject(parent) {}

void TCountryController::SetLog(logbook::TLogTable* table)
{
    // Without this, setting the same table twice would connect it twice and count each change
    // twice.
    if (FTable)
        disconnect(FTable, nullptr, this, nullptr);
    FTable = table;
    if (FTable) {
        connect(FTable, &logbook::TLogTable::PostedRowsAboutToBeRemoved, this,
                &TCountryController::AboutToBeRemoved);
        connect(FTable, &logbook::TLogTable::PostedRowsAboutToChange, this,
                &TCountryController::AboutToChange);
        connect(FTable, &logbook::TLogTable::PostedRowsInserted, this,
                &TCountryController::Inserted);
        connect(FTable, &logbook::TLogTable::PostedRowsRemoved, this, &TCountryController::Removed);
        connect(FTable, &logbook::TLogTable::PostedRowsChanged, this, &TCountryController::Changed);
        connect(FTable, &QAbstractItemModel::modelReset, this, &TCountryController::RebuildIndex);
        // By the time destroyed is emitted the TLogTable part is already gone, so FTable must be
        // null before RebuildIndex looks for rows. The index is then built from no rows.
        connect(FTable, &QObject::destroyed, this, [this] {
            FTable = nullptr;
            RebuildIndex();
        });
    }
    RebuildIndex();
}

TCountryController::~TCountryController()
{
    // Both threads use this object, so they must end before its members go. Destroying a joinable
    // std::thread would also terminate the program. Calls they have queued are dropped with the
    // QObject.
    if (FLoading.valid())
        FLoading.wait();
    if (FBuilder.joinable())
        FBuilder.join();
}

QString TCountryController::DefaultFileName()
{
    return QStringLiteral("/usr/share/hamradio-files/cty.csv");
}

void TCountryController::UseFile(const QString& fileName)
{
    Settle(); // a choice made now replaces what the start loads
    // Load runs before Use changes anything, so an exception from it leaves FFile, FChosen and the
    // index alone.
    Use(dxcc::TCountryFile::Load(fileName.isEmpty() ? DefaultFileName() : fileName), fileName);
}

void TCountryController::Use(std::shared_ptr<const dxcc::TCountryFile> file, const QString& chosen)
{
    FFile = std::move(file);
    FChosen = chosen;
    emit FileChanged();
    RebuildIndex();
}

void TCountryController::LoadInBackground(const QString& fileName)
{
    Settle();
    FLoading = std::async(std::launch::async, [this, fileName] {
        TLoaded loaded;
        // Turns every exception into a text and a null file; otherwise it would come out of
        // FLoading.get() on the window's thread.
        const auto load = [](const QString& name, QString& failed) {
            try {
                return dxcc::TCountryFile::Load(name);
            } catch (const std::exception& e) {
                failed = QString::fromUtf8(e.what());
            } catch (...) {
                failed = QStringLiteral("Die Länderdatei konnte nicht gelesen werden.");
            }
            return std::shared_ptr<const dxcc::TCountryFile>();
        };
        if (!fileName.isEmpty()) {
            loaded.File = load(fileName, loaded.ChosenFailed);
            loaded.Chosen = fileName;
        }
        // Reached with no file either because none was chosen or because the chosen one failed. In
        // the second case Chosen is cleared, as the default is then in use, while ChosenFailed
        // keeps the reason.
        if (!loaded.File) {
            loaded.Chosen.clear();
            loaded.File = load(DefaultFileName(), loaded.NoneLoaded);
        }
        // Taken over on the window's thread unless something asked for it before.
        QMetaObject::invokeMethod(this, &TCountryController::TakeLoaded, Qt::QueuedConnection);
        return loaded;
    });
}

void TCountryController::Settle() const
{
    // The future is valid from the start of a load until TakeLoaded fetches the result, so this
    // costs one test once the load has been taken over.
    if (FLoading.valid())
        const_cast<TCountryController*>(this)->TakeLoaded();
}

void TCountryController::TakeLoaded()
{
    // get() makes the future invalid. If Settle has fetched the result already, the queued call
    // ends here and LoadFinished is not emitted twice for one load.
    if (!FLoading.valid())
        return;
    TLoaded loaded = FLoading.get();
    // With no file loaded, the one in use stays. Otherwise FileChanged goes out before
    // LoadFinished, whose receivers already find the new file in place.
    if (loaded.File)
        Use(std::move(loaded.File), loaded.Chosen);
    emit LoadFinished(loaded.ChosenFailed, loaded.NoneLoaded);
}

dxcc::TResolution TCountryController::Resolve(QStringView callsign) const
{
    Settle();
    return FFile ? FFile->Resolve(callsign) : dxcc::TResolution{};
}

std::optional<dxcc::TWorkedStatus>
TCountryController::Status(QStringView callsign, QStringView band, QStringView mode) const
{
    Settle();
    if (!FIndex)
        return std::nullopt;
    return FIndex->Status(callsign, band, mode);
}

TCountryController::TRowKey TCountryController::KeyOf(const logbook::TLogRow& row)
{
    using logbook::FieldOf;
    using logbook::TLogField;
    return {FieldOf(row, TLogField::CallSign), FieldOf(row, TLogField::QSODate),
            FieldOf(row, TLogField::Band), FieldOf(row, TLogField::Mode),
            FieldOf(row, TLogField::DXCC)};
}

dxcc::TWorkedQso TCountryController::Qso(const TRowKey& key)
{
    const logbook::TDateTimeReader reader;
    return {key.Callsign, DateOf(reader, key.Date), key.Band, key.Mode, key.Dxcc};
}

void TCountryController::Count(const TRowKey& key, bool add)
{
    if (!FFile)
        return;
    dxcc::TWorkedQso qso = Qso(key);
    // FBuilder stays joinable until Collect or a new StartBuild joins it, even when its work is
    // done. Changes in that gap are therefore kept as well and not lost between the copy of the
    // log and the takeover.
    if (FBuilder.joinable()) {
        FPending.emplace_back(add, std::move(qso));
        return;
    }
    if (!FIndex)
        return;
    if (add)
        FIndex->Add(qso);
    else
        FIndex->Remove(qso);
}

// The rows must be in the table at this moment: it is called before a removal and after an
// insertion.
void TCountryController::CountRows(int first, int count, bool add)
{
    const auto& rows = FTable->Rows();
    for (int i = first; i < first + count; ++i)
        Count(KeyOf(rows[static_cast<std::size_t>(i)]), add);
}

void TCountryController::AboutToBeRemoved(int first, int count)
{
    // 1000 rows are still taken out one by one; with 1001 nothing is counted here, and Removed
    // rebuilds once the rows have left the table.
    FRebuilding = count > kRowsCountedInPlace;
    if (!FRebuilding)
        CountRows(first, count, false);
}

void TCountryController::Removed(int, int)
{
    if (std::exchange(FRebuilding, false))
        RebuildIndex();
    else
        emit StatusChanged();
}

void TCountryController::AboutToChange(int first, int count)
{
    FRebuilding = count > kRowsCountedInPlace;
    // Keeps the old fields, since the index can take out a QSO only by the values it was added
    // with and the table no longer has them in Changed.
    FChanging.clear();
    if (FRebuilding)
        return;
    const auto& rows = FTable->Rows();
    for (int i = first; i < first + count; ++i)
        FChanging.push_back(KeyOf(rows[static_cast<std::size_t>(i)]));
}

void TCountryController::Changed(int first, int count)
{
    // A count that differs from the announced one leaves no old row to pair with each new one, so
    // the log is read again.
    if (std::exchange(FRebuilding, false) || static_cast<int>(FChanging.size()) != count) {
        FChanging.clear();
        RebuildIndex();
        return;
    }
    const auto& rows = FTable->Rows();
    for (int i = 0; i < count; ++i) {
        const TRowKey& old = FChanging[static_cast<std::size_t>(i)];
        const TRowKey now = KeyOf(rows[static_cast<std::size_t>(first + i)]);
        // Edits to other fields do not touch the index. A band changed from 40m to 20m takes the
        // QSO out under 40m and adds it under 20m.
        if (now.Callsign == old.Callsign && now.Date == old.Date && now.Band == old.Band &&
            now.Mode == old.Mode && now.Dxcc == old.Dxcc)
            continue;
        Count(old, false);
        Count(now, true);
    }
    FChanging.clear();
    emit StatusChanged();
}

void TCountryController::Inserted(int first, int count)
{
    if (count > kRowsCountedInPlace) {
        RebuildIndex();
        return;
    }
    CountRows(first, count, true);
    emit StatusChanged();
}

void TCountryController::RebuildIndex()
{
    // From here until Collect, Status answers nullopt. FPending can go because StartBuild copies
    // the rows as they are now, with those changes already in them.
    FIndex.reset();
    FPending.clear();
    if (!FFile)
        return;
    StartBuild();
}

void TCountryController::StartBuild()
{
    if (FBuilder.joinable())
        FBuilder.join(); // its result is for an older generation and is dropped
    const unsigned generation = ++FGeneration;
    // The builder gets the fields it counts, taken now: the log may change meanwhile.
    std::vector<TRowKey> rows;
    if (FTable) {
        rows.reserve(FTable->Rows().size());
        for (const logbook::TLogRow& row : FTable->Rows())
            rows.push_back(KeyOf(row));
    }
    // The captured shared pointer keeps this country file alive for the build even if Use replaces
    // FFile meanwhile.
    FBuilder = std::thread([this, generation, file = FFile, rows = std::move(rows)]() mutable {
        const logbook::TDateTimeReader reader;
        auto index = std::make_unique<dxcc::TWorkedIndex>(file);
        for (const TRowKey& key : rows)
            index->Add({key.Callsign, DateOf(reader, key.Date), key.Band, key.Mode, key.Dxcc});
        rows = {};
        {
            const std::lock_guard lock(FBuiltMutex);
            FBuilt = std::move(index);
            FBuiltGeneration = generation;
        }
        QMetaObject::invokeMethod(this, &TCountryController::Collect, Qt::QueuedConnection);
    });
}

void TCountryController::Collect()
{
    std::unique_ptr<dxcc::TWorkedIndex> built;
    {
        const std::lock_guard lock(FBuiltMutex);
        // A Collect queued by build 1 may arrive after build 2 has started: it finds generation 1
        // against 2 and leaves. If build 2 has finished by then, this call takes its index and the
        // later one finds FBuilt empty.
        if (FBuiltGeneration != FGeneration || !FBuilt)
            return;
        built = std::move(FBuilt);
    }
    if (FBuilder.joinable())
        FBuilder.join();
    // Replayed in the order they happened, so that a QSO added and then removed during the build
    // ends up not counted.
    for (const auto& [add, qso] : FPending) {
        if (add)
            built->Add(qso);
        else
            built->Remove(qso);
    }
    FPending.clear();
    FIndex = std::move(built);
    emit StatusChanged();
}

void TCountryController::WaitForIndex()
{
    Settle();
    if (FBuilder.joinable())
        FBuilder.join();
    // Takes the index over directly instead of waiting for the event loop; the queued Collect then
    // finds nothing left to take.
    Collect();
}

QString TCountryController::EntityName(const dxcc::TResolution& resolution)
{
    if (!resolution)
        return {};
    if (resolution.Entity == resolution.Dxcc)
        return resolution.Entity->Name;
    // Both names are filled in by one call, so a percent sign and digit within the first is not
    // taken for a place marker.
    return QStringLiteral("%1 (%2)").arg(resolution.Dxcc->Name, resolution.Entity->Name);
}

logbook::TCallInfoSource TCountryController::CallInfoSource()
{
    return [this](const QString& callsign, const QString& band,
                  const QString& mode) -> std::optional<logbook::TCallInfo> {
        const dxcc::TResolution resolution = Resolve(callsign);
        if (!resolution)
            return std::nullopt;
        logbook::TCallInfo info;
        info.Cqz = QString::number(resolution.Cqz);
        info.Ituz = QString::number(resolution.Ituz);
        if (resolution.Adif() > 0)
            info.Dxcc = QString::number(resolution.Adif());
        info.EntityName = EntityName(resolution);
        info.Continent = QString::fromLatin1(resolution.Continent, 2);
        // Tested after Resolve, which may take over a loaded file and thereby reset the index.
        // Without an index the other fields are still filled and Status stays unset.
        if (FIndex)
            info.Status = dxcc::StatusText(FIndex->Status(resolution, callsign, band, mode));
        return info;
    };
}

} // namespace quendra
