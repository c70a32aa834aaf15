#include "stationmap/QsoMap.h"

#include "geo/LocatorCentre.h"
#include "logbook/logunit.h"
#include "osm/MapControl.h"

#include <QHash>
#include <QTimer>

namespace quendra::stationmap {

namespace {

// A country's point and a band: one mark stands for every QSO there.
struct TSpot
{
    double Long, Lat;
    QString Band;
    friend bool operator==(const TSpot& A, const TSpot& B)
    {
        return A.Long == B.Long && A.Lat == B.Lat && A.Band == B.Band;
    }
};

size_t qHash(const TSpot& Spot, size_t Seed = 0)
{
    return qHashMulti(Seed, Spot.Long, Spot.Lat, Spot.Band);
}

} // namespace

TQsoMap::TQsoMap(osm::TMapControl& Map, QObject* Parent) : QObject(Parent), FMap(Map) {}

void TQsoMap::SetLogForm(logbook::Tlogform* LogForm)
{
    if (FLogForm)
        disconnect(&FLogForm->Table(), nullptr, this, nullptr);
    FLogForm = LogForm;
    if (FLogForm) {
        logbook::TLogTable& table = FLogForm->Table();
        const auto later = [this] {
            if (std::exchange(FPending, true))
                return;
            QTimer::singleShot(0, this, [this] {
                FPending = false;
                Update();
            });
        };
        connect(&table, &QAbstractItemModel::modelReset, this, later);
        connect(&table, &QAbstractItemModel::rowsInserted, this, later);
        connect(&table, &QAbstractItemModel::rowsRemoved, this, later);
        connect(&table, &QAbstractItemModel::dataChanged, this, later);
        connect(&table, &logbook::TLogTable::StateChanged, this, later);
        connect(&table, &QObject::destroyed, this, [this] { FLogForm = nullptr; });
    }
    Update();
}

void TQsoMap::Update()
{
    std::vector<TQsoMark> marks;
    if (FLogForm) {
        const std::vector<logbook::TLogRow>& rows = FLogForm->Table().Rows();
        // Many QSOs share their country's point: one mark per point and band says as much.
        QHash<TSpot, bool> atEntity;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const auto& qso = rows[row];
            const QString& locator = logbook::FieldOf(qso, logbook::TLogField::GridLocator);
            const QString& call = logbook::FieldOf(qso, logbook::TLogField::CallSign);
            const QString& band = logbook::FieldOf(qso, logbook::TLogField::Band);
            if (!locator.isEmpty()) {
                if (const std::optional<osm::TGeoPoint> centre = LocatorCentre(locator))
                    marks.push_back({*centre, call, band, int(row)});
                continue;
            }
            if (!FPlaceOfCall)
                continue;
            const std::optional<osm::TGeoPoint> point = FPlaceOfCall(call);
            if (!point)
                continue;
            bool& taken = atEntity[TSpot{point->Long, point->Lat, band}];
            if (taken)
                continue;
            taken = true;
            marks.push_back({*point, call, band, int(row), true});
        }
    }
    if (FOverlay.SetQsos(std::move(marks)))
        FMap.OverlaysChanged();
}

bool TQsoMap::SelectAt(int X, int Y)
{
    if (!FLogForm)
        return false;
    const int row = FOverlay.QsoAt(FMap, FMap.ViewToMap(QPoint(X, Y)));
    if (row < 0)
        return false;
    FLogForm->ShowQso(row);
    return true;
}

} // namespace quendra::stationmap
