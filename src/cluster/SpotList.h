#pragma once
// The spots as the dock lists them: newest first, one row per station, band and mode however
// many spotters repeat it (with their count), coloured by what the station would be for the
// log, fading as they age and gone past the age limit, never more than a bounded number.
// Spots are taken in batches at most once a frame, so a node that floods costs the window one
// short piece of work per frame. Window thread only.

#include "cluster/ClusterLine.h"
#include "cluster/SpotMode.h"

#include "osm/SlippyMapUtils.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace quendra {
class TXmlFileStorage;
}

namespace quendra::cluster {

// What the log makes of a spotted station on its band and mode.
enum class TSpotStatus : std::uint8_t { ssUnknown, ssNewEntity, ssNewBand, ssNewMode, ssWorked };

// "Neues Land", "Neues Band", "Neue Betriebsart", "Gearbeitet"; empty for ssUnknown.
QString StatusName(TSpotStatus Status);

struct TSpotInfo
{
    QString Entity; // the country's name; empty when unknown
    TSpotStatus Status = TSpotStatus::ssUnknown;
    std::optional<osm::TGeoPoint> Point; // where the entity lies
};

// Asked once for each new row, and again for every row on RefreshInfo, with the row's band and
// mode (Mode.Name as the log would have it; empty for a digital mode no one named).
using TSpotInfoLookup =
    std::function<TSpotInfo(const QString& Call, const QString& Band, const TModeGuess& Mode)>;

struct TSpotFilter
{
    QSet<QString> Bands; // empty: every band
    bool CW = true, SSB = true, Digital = true;
    bool NewEntity = true, NewBand = true, NewMode = true, Worked = true;

    bool operator==(const TSpotFilter&) const = default;
    // A spot whose status is unknown passes every status choice.
    bool Passes(const QString& Band, TSpotMode Mode, TSpotStatus Status) const;

    // Under "DXCluster/Filter"; missing values keep their defaults. Raise ESettingsError.
    static TSpotFilter Load(TXmlFileStorage& Storage);
    void Save(TXmlFileStorage& Storage) const;
};

struct TSpotRow
{
    std::uint64_t Id = 0; // stays with the row while it lives
    TSpot Spot;           // the latest report
    QDateTime Heard;      // UTC: when it came (a listing's own date and time)
    QString Band;
    TModeGuess Mode;
    TSpotInfo Info;
    QString Locator;                     // from the comment
    std::optional<osm::TGeoPoint> Place; // the locator's centre, else the entity's point
    QStringList Spotters;                // every spotter, the latest first
    std::uint64_t Order = 0;             // when it was last reported, in arrival order
};

class TSpotListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn { colTime, colFrequency, colCall, colEntity, colComment, colSpotter, colCount };

    static constexpr int kDefaultMaxRows = 500;
    static constexpr int kDefaultMaxAgeMinutes = 30;
    // Spots waiting for the next frame; a flood beyond it keeps the newest.
    static constexpr int kMaxQueued = 2000;
    static constexpr int kFrameMs = 16;

    explicit TSpotListModel(QObject* Parent = nullptr);
    ~TSpotListModel() override;

    void SetLookup(TSpotInfoLookup Lookup) { FLookup = std::move(Lookup); }
    // The time now, UTC; tests set their own.
    void SetClock(std::function<QDateTime()> Clock) { FClock = std::move(Clock); }
    void SetLimits(int MaxRows, int MaxAgeMinutes);
    void SetFilter(const TSpotFilter& Filter);
    const TSpotFilter& Filter() const { return FFilter; }

    // Queues the spot for the next frame. A listing's spot is dated by its own date and time.
    void Add(const TSpot& Spot, bool Listed = false);
    // Takes the spots of a read: spots and listings, nothing else.
    void AddLines(const std::vector<TClusterLine>& Lines);
    // Takes what is queued now (the frame timer calls it), then drops what is too old.
    void Flush();
    // Fades and drops by age (a timer of the owner calls it every few seconds).
    void Age();
    // Asks the lookup again for every row (the log changed).
    void RefreshInfo();

    // The rows shown (filtered), newest first; Rows() all of them.
    int VisibleCount() const { return int(FVisible.size()); }
    const TSpotRow& Visible(int Row) const { return FRows[FVisible[std::size_t(Row)]]; }
    const std::vector<TSpotRow>& Rows() const { return FRows; }
    int RowOf(std::uint64_t Id) const; // visible row, -1 when not shown
    int Queued() const { return int(FQueue.size()); }
    int Batches() const { return FBatches; }

    // 1 for a fresh spot down to a floor near the age limit.
    double Freshness(const TSpotRow& Row) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;

    static QColor StatusColour(TSpotStatus Status);

signals:
    // Once after each batch, ageing or filter change that changed the rows.
    void SpotsChanged();

private:
    struct TQueued
    {
        TSpot Spot;
        QDateTime Heard;
    };
    QString Key(const QString& Call, const QString& Band, TSpotMode Mode) const;
    void Merge(TQueued&& Spot);
    void Rebuild();
    QDateTime Now() const;
    QDateTime SpotTime(const TSpot& Spot, bool Listed) const;

    TSpotInfoLookup FLookup;
    std::function<QDateTime()> FClock;
    int FMaxRows = kDefaultMaxRows;
    int FMaxAgeMinutes = kDefaultMaxAgeMinutes;
    TSpotFilter FFilter;
    std::deque<TQueued> FQueue;
    QTimer* FFrame;
    std::vector<TSpotRow> FRows; // newest first
    std::vector<std::size_t> FVisible;
    std::uint64_t FNextId = 1;
    std::uint64_t FOrder = 0;
    int FBatches = 0;
};

} // namespace quendra::cluster
