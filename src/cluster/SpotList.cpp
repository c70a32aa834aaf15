/*
 * Collects spots into a table with one row per call, band and mode, and filters, ages and colours
 * those rows for a view. Add() only queues and starts the frame timer; Flush() then merges the
 * queue into FRows, sorts, trims and calls Rebuild(), which lists in FVisible the rows that pass
 * the filter. FVisible holds indexes into FRows, so whatever moves or removes rows has to end in
 * Rebuild(). A second timer calls Age() to drop old rows and repaint the fading ones. Both trims
 * by age rely on FRows being sorted newest first.
 */
#include "cluster/SpotList.h"

#include "geo/LocatorCentre.h"
#include "settings/SettingsStore.h"

#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPalette>
#include <QTimer>

#include <algorithm>

namespace quendra::cluster {

namespace {

// A row keeps this many spotters' names; the count goes on beyond.
constexpr int kMaxSpotters = 50;
// How often the rows fade a little further.
constexpr int kAgeingMs = 15000;
// The faintest a spot gets before it goes.
constexpr double kFaintest = 0.3;

const QString kFilter = QStringLiteral("DXCluster/Filter/");

// Mixes Colour into white: share 0 gives white, 1 the colour itself. A red channel of 220 at share
// 0.35 becomes 0.65 + 0.35 * 0.863 = 0.95.
QColor Blend(const QColor& Colour, double Share)
{
    return QColor::fromRgbF(float(1 - Share + Share * Colour.redF()),
                            float(1 - Share + Share * Colour.greenF()),
                            float(1 - Share + Share * Colour.blueF()));
}

} // namespace

QString StatusName(TSpotStatus Status)
{
    switch (Status) {
    case TSpotStatus::ssNewEntity:
        return QStringLiteral("Neues Land");
    case TSpotStatus::ssNewBand:
        return QStringLiteral("Neues Band");
    case TSpotStatus::ssNewMode:
        return QStringLiteral("Neue Betriebsart");
    case TSpotStatus::ssWorked:
        return QStringLiteral("Gearbeitet");
    case TSpotStatus::ssUnknown:
        break;
    }
    return {};
}

// Band, mode and status must all pass. A spot outside the known bands has an empty band name, so
// it shows only while no band is chosen.
bool TSpotFilter::Passes(const QString& Band, TSpotMode Mode, TSpotStatus Status) const
{
    if (!Bands.isEmpty() && !Bands.contains(Band))
        return false;
    const bool mode = Mode == TSpotMode::smCW ? CW : Mode == TSpotMode::smSSB ? SSB : Digital;
    if (!mode)
        return false;
    switch (Status) {
    case TSpotStatus::ssNewEntity:
        return NewEntity;
    case TSpotStatus::ssNewBand:
        return NewBand;
    case TSpotStatus::ssNewMode:
        return NewMode;
    case TSpotStatus::ssWorked:
        return Worked;
    case TSpotStatus::ssUnknown:
        break;
    }
    return true;
}

TSpotFilter TSpotFilter::Load(TXmlFileStorage& Storage)
{
    TSpotFilter filter;
    // Names that BandNames() does not know are dropped. If none is left the set stays empty, which
    // means every band.
    if (const auto bands = Storage.ReadString(kFilter + QStringLiteral("Bands")))
        for (const QString& band : bands->split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (std::find(BandNames().begin(), BandNames().end(), band.trimmed()) !=
                BandNames().end())
                filter.Bands.insert(band.trimmed());
    // Value comes in holding the member's default, which survives both a missing entry and an
    // unreadable one.
    const auto flag = [&](const char* Name, bool& Value) {
        try {
            Value = Storage.ReadBool(kFilter + QLatin1StringView(Name)).value_or(Value);
        } catch (const ESettingsError&) {
            // A value that is no truth value keeps the default; the file itself was readable.
        }
    };
    flag("CW", filter.CW);
    flag("SSB", filter.SSB);
    flag("Digital", filter.Digital);
    flag("NewEntity", filter.NewEntity);
    flag("NewBand", filter.NewBand);
    flag("NewMode", filter.NewMode);
    flag("Worked", filter.Worked);
    return filter;
}

void TSpotFilter::Save(TXmlFileStorage& Storage) const
{
    // Walks BandNames() instead of the set, because a QSet has no fixed order; the same choice
    // thus gives the same stored text.
    QStringList bands;
    for (const QString& band : BandNames())
        if (Bands.contains(band))
            bands << band;
    TXmlFileStorage::TBatch batch(Storage);
    Storage.WriteString(kFilter + QStringLiteral("Bands"), bands.join(QLatin1Char(';')));
    Storage.WriteBool(kFilter + QStringLiteral("CW"), CW);
    Storage.WriteBool(kFilter + QStringLiteral("SSB"), SSB);
    Storage.WriteBool(kFilter + QStringLiteral("Digital"), Digital);
    Storage.WriteBool(kFilter + QStringLiteral("NewEntity"), NewEntity);
    Storage.WriteBool(kFilter + QStringLiteral("NewBand"), NewBand);
    Storage.WriteBool(kFilter + QStringLiteral("NewMode"), NewMode);
    Storage.WriteBool(kFilter + QStringLiteral("Worked"), Worked);
}

TSpotListModel::TSpotListModel(QObject* Parent)
    : QAbstractTableModel(Parent), FClock([] { return QDateTime::currentDateTimeUtc(); }),
      FFrame(new QTimer(this))
{
    // Fires once per start: Add() starts it for the first queued spot, and an idle list causes no
    // frame work.
    FFrame->setSingleShot(true);
    FFrame->setInterval(kFrameMs);
    connect(FFrame, &QTimer::timeout, this, &TSpotListModel::Flush);
    auto* ageing = new QTimer(this);
    ageing->setInterval(kAgeingMs);
    connect(ageing, &QTimer::timeout, this, &TSpotListModel::Age);
    ageing->start();
}

TSpotListModel::~TSpotListModel() = default;

QDateTime TSpotListModel::Now() const
{
    return FClock();
}

void TSpotListModel::SetLimits(int MaxRows, int MaxAgeMinutes)
{
    // At least 1 for both: Freshness() divides by half the age limit, and a limit of 0 would make
    // that a division by zero.
    FMaxRows = std::max(1, MaxRows);
    FMaxAgeMinutes = std::max(1, MaxAgeMinutes);
    Flush();
}

void TSpotListModel::SetFilter(const TSpotFilter& Filter)
{
    // An unchanged filter must not reach Rebuild(), whose model reset makes attached views lose
    // their selection.
    if (Filter == FFilter)
        return;
    FFilter = Filter;
    Rebuild();
}

// Gives the UTC time by which a spot is sorted and aged. Live spots count from their arrival,
// whatever time they carry; only listings with a time are dated by it. At 00:10 an undated listing
// of 23:50 would lie in the future, so it moves to yesterday.
QDateTime TSpotListModel::SpotTime(const TSpot& Spot, bool Listed) const
{
    const QDateTime now = Now();
    if (!Listed || Spot.Time < 0)
        return now;
    QDateTime at(Spot.Date.isValid() ? Spot.Date : now.date(),
                 QTime(Spot.Time / 60, Spot.Time % 60), Qt::UTC);
    // Without a date a time later than now was yesterday's.
    if (!Spot.Date.isValid() && at > now.addSecs(300))
        at = at.addDays(-1);
    // Times up to five minutes ahead count as clock differences and stay on today's date, but are
    // cut to now so that no row sorts above spots that have just arrived.
    return std::min(at, now);
}

void TSpotListModel::Add(const TSpot& Spot, bool Listed)
{
    // At the bound the oldest waiting spot gives way to the new one.
    if (FQueue.size() >= std::size_t(kMaxQueued))
        FQueue.pop_front();
    FQueue.push_back({Spot, SpotTime(Spot, Listed)});
    // A running timer is not restarted; otherwise a steady stream of spots would keep pushing the
    // flush back.
    if (!FFrame->isActive())
        FFrame->start();
}

void TSpotListModel::AddLines(const std::vector<TClusterLine>& Lines)
{
    for (const TClusterLine& line : Lines)
        if (line.Kind == TLineKind::lkSpot || line.Kind == TLineKind::lkListing)
            Add(line.Spot, line.Kind == TLineKind::lkListing);
}

// Identity of a row within Flush(). The match is exact, so calls must arrive in one letter case.
// Spots outside the known bands have an empty band part and share a row if call and mode agree.
QString TSpotListModel::Key(const QString& Call, const QString& Band, TSpotMode Mode) const
{
    return Call + QLatin1Char('|') + Band + QLatin1Char('|') + QChar(u'0' + int(Mode));
}

void TSpotListModel::Flush()
{
    // Flush() is also called directly, as by SetLimits(); the pending frame would then find
    // nothing left to merge.
    FFrame->stop();
    const QDateTime oldest = Now().addSecs(-60 * qint64(FMaxAgeMinutes));
    if (FQueue.empty()) {
        Age();
        return;
    }
    // Built anew for each batch, since sorting and trimming change the positions. It holds
    // indexes, not pointers, because push_back may move the rows.
    QHash<QString, std::size_t> rows;
    rows.reserve(qsizetype(FRows.size() + FQueue.size()));
    for (std::size_t i = 0; i < FRows.size(); ++i)
        rows.insert(Key(FRows[i].Spot.Call, FRows[i].Band, FRows[i].Mode.Kind), i);
    for (TQueued& queued : FQueue) {
        // Skipped before any row is touched, so an old listing neither creates a row nor adds its
        // spotter to one.
        if (queued.Heard < oldest)
            continue;
        const TSpot& spot = queued.Spot;
        const QString band = BandOfFrequency(spot.Frequency);
        const TModeGuess mode = GuessMode(spot.Frequency, spot.Comment);
        const QString key = Key(spot.Call, band, mode.Kind);
        const auto found = rows.find(key);
        TSpotRow* row = nullptr;
        if (found == rows.end()) {
            TSpotRow fresh;
            fresh.Id = FNextId++;
            fresh.Band = band;
            fresh.Mode = mode;
            if (FLookup)
                fresh.Info = FLookup(spot.Call, band, mode);
            fresh.Place = fresh.Info.Point;
            fresh.Heard = queued.Heard;
            // The size before push_back is the index the new row gets; a repeat later in the same
            // batch finds it here.
            rows.insert(key, FRows.size());
            FRows.push_back(std::move(fresh));
            row = &FRows.back();
        } else {
            row = &FRows[*found];
        }
        // With equal times the spot queued later wins. An older listing that arrives late leaves
        // the shown report, its time and its order alone, but its spotter is still added below.
        if (queued.Heard >= row->Heard || row->Spotters.isEmpty()) {
            row->Spot = spot;
            row->Heard = queued.Heard;
            // The kind is part of the key and cannot differ, but the name can: a digital report
            // without a name must not wipe an "FT8" learnt earlier.
            if (!mode.Name.isEmpty())
                row->Mode.Name = mode.Name;
            row->Order = ++FOrder;
        }
        if (const auto locator = LocatorInComment(spot.Comment)) {
            // Both steps must succeed before the place changes; until then the row keeps the
            // entity's point from the lookup.
            if (const auto centre = LocatorCentre(*locator)) {
                row->Locator = *locator;
                row->Place = centre;
            }
        }
        // Removing first moves a repeating spotter to the front instead of counting it twice.
        row->Spotters.removeOne(spot.Spotter);
        row->Spotters.prepend(spot.Spotter);
        if (row->Spotters.size() > kMaxSpotters)
            row->Spotters.removeLast();
    }
    FQueue.clear();
    ++FBatches;
    // Order breaks ties between rows heard at the same moment, with the latest report on top. The
    // trims below need this order.
    std::stable_sort(FRows.begin(), FRows.end(), [](const TSpotRow& a, const TSpotRow& b) {
        return a.Heard != b.Heard ? a.Heard > b.Heard : a.Order > b.Order;
    });
    // In a list sorted newest first, the first row that is too old begins a tail in which every
    // row is too old.
    const auto tooOld = std::find_if(FRows.begin(), FRows.end(),
                                     [&](const TSpotRow& r) { return r.Heard < oldest; });
    FRows.erase(tooOld, FRows.end());
    if (FRows.size() > std::size_t(FMaxRows))
        FRows.resize(std::size_t(FMaxRows));
    Rebuild();
}

// Relies on the order left by Flush(). A reset happens only when rows go; otherwise just the two
// colour roles are announced, so views keep their selection and scroll position.
void TSpotListModel::Age()
{
    if (FRows.empty())
        return;
    const QDateTime oldest = Now().addSecs(-60 * qint64(FMaxAgeMinutes));
    const auto tooOld = std::find_if(FRows.begin(), FRows.end(),
                                     [&](const TSpotRow& r) { return r.Heard < oldest; });
    if (tooOld != FRows.end()) {
        FRows.erase(tooOld, FRows.end());
        Rebuild();
    } else if (!FVisible.empty()) {
        emit dataChanged(index(0, 0), index(int(FVisible.size()) - 1, colCount - 1),
                         {Qt::ForegroundRole, Qt::BackgroundRole});
    }
}

void TSpotListModel::RefreshInfo()
{
    if (!FLookup)
        return;
    for (TSpotRow& row : FRows) {
        row.Info = FLookup(row.Spot.Call, row.Band, row.Mode);
        // A locator from a comment is closer than the entity's point and stays in force.
        if (row.Locator.isEmpty())
            row.Place = row.Info.Point;
    }
    // New statuses can change which rows pass the filter, so a repaint alone would not do.
    Rebuild();
}

void TSpotListModel::Rebuild()
{
    beginResetModel();
    FVisible.clear();
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FFilter.Passes(FRows[i].Band, FRows[i].Mode.Kind, FRows[i].Info.Status))
            FVisible.push_back(i);
    endResetModel();
    emit SpotsChanged();
}

// Row numbers shift with each batch while the Id stays, so a caller can find its spot again after
// a reset.
int TSpotListModel::RowOf(std::uint64_t Id) const
{
    for (std::size_t i = 0; i < FVisible.size(); ++i)
        if (FRows[FVisible[i]].Id == Id)
            return int(i);
    return -1;
}

// Full strength for the first half of the age limit, then a straight fall to the floor. With 30
// minutes: 1 up to 900 s, 1 - 0.7 * 450 / 900 = 0.65 at 1350 s, 0.3 at 1800 s. The clamp holds the
// floor for rows past the limit that Age() has not dropped yet.
double TSpotListModel::Freshness(const TSpotRow& Row) const
{
    const double limit = 60.0 * FMaxAgeMinutes;
    const double age = double(Row.Heard.secsTo(Now()));
    if (age <= limit / 2)
        return 1;
    return std::clamp(1 - (1 - kFaintest) * (age - limit / 2) / (limit / 2), kFaintest, 1.0);
}

QColor TSpotListModel::StatusColour(TSpotStatus Status)
{
    switch (Status) {
    case TSpotStatus::ssNewEntity:
        return QColor(220, 30, 30);
    case TSpotStatus::ssNewBand:
        return QColor(240, 130, 0);
    case TSpotStatus::ssNewMode:
        return QColor(200, 170, 0);
    case TSpotStatus::ssWorked:
        return QColor(130, 130, 130);
    case TSpotStatus::ssUnknown:
        break;
    }
    return QColor(60, 120, 230);
}

int TSpotListModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : int(FVisible.size());
}

int TSpotListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : colCount;
}

QVariant TSpotListModel::data(const QModelIndex& Index, int Role) const
{
    // Visible() does not check its index, so stale or foreign indexes have to stop here.
    if (!Index.isValid() || Index.row() >= int(FVisible.size()))
        return {};
    const TSpotRow& row = Visible(Index.row());
    const TSpot& spot = row.Spot;
    switch (Role) {
    case Qt::DisplayRole:
        switch (Index.column()) {
        case colTime: {
            // The time sent with the spot comes first; without one, the UTC time of arrival is
            // used. 65 minutes read "01:05".
            const int minutes = spot.Time >= 0
                                    ? spot.Time
                                    : row.Heard.time().hour() * 60 + row.Heard.time().minute();
            return QStringLiteral("%1:%2")
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        }
        case colFrequency: {
            // Keeps the locale's decimal sign but drops the grouping, so 14074 kHz does not look
            // like "14.074,0".
            QLocale locale;
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            return locale.toString(spot.Frequency, 'f', 1);
        }
        case colCall:
            return spot.Call;
        case colEntity:
            return row.Info.Entity;
        case colComment:
            return spot.Comment;
        case colSpotter:
            return row.Spotters.size() > 1
                       ? QStringLiteral("%1 (%2)").arg(spot.Spotter).arg(row.Spotters.size())
                       : spot.Spotter;
        }
        break;
    case Qt::ToolTipRole:
        if (Index.column() == colSpotter)
            return QStringLiteral("Gemeldet von: %1").arg(row.Spotters.join(QStringLiteral(", ")));
        if (Index.column() == colCall) {
            QStringList parts;
            if (!StatusName(row.Info.Status).isEmpty())
                parts << StatusName(row.Info.Status);
            parts << row.Band << ModeKindName(row.Mode.Kind);
            if (!row.Locator.isEmpty())
                parts << row.Locator;
            return parts.join(QStringLiteral(", "));
        }
        break;
    case Qt::BackgroundRole: {
        const TSpotStatus status = row.Info.Status;
        // No tint for these two: worked stations are set apart by their text colour and unknown
        // ones look like plain rows.
        if (status == TSpotStatus::ssUnknown || status == TSpotStatus::ssWorked)
            break;
        // The tint starts at a share of 0.35 and fades to 0.35 * 0.3 = 0.105, pale enough to keep
        // the text readable.
        return Blend(StatusColour(status), 0.35 * Freshness(row));
    }
    case Qt::ForegroundRole: {
        QColor text = QGuiApplication::palette().color(QPalette::Text);
        if (row.Info.Status == TSpotStatus::ssWorked)
            text = QGuiApplication::palette().color(QPalette::PlaceholderText);
        // Fading works through the alpha channel, so the text sinks into whatever background the
        // row has.
        text.setAlphaF(float(Freshness(row)));
        return text;
    }
    case Qt::TextAlignmentRole:
        if (Index.column() == colFrequency)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    return {};
}

QVariant TSpotListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    static const char* const names[colCount] = {"Zeit", "Frequenz",  "Rufzeichen",
                                                "Land", "Kommentar", "Spotter"};
    return Section >= 0 && Section < colCount ? QString::fromUtf8(names[Section]) : QVariant();
}

} // namespace quendra::cluster
