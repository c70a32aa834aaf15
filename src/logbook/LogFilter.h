#pragma once
// What the log's grid shows: the rows of a search (a callsign or a part of it) and of a band,
// mode and date filter, sorted by any column (dates and times by their moment, frequencies
// and zones by their number). Rows are those of the table; the table's own row numbers stay
// the ones its current row and LOG go by. Main thread only.

#include "logbook/LogTable.h"
#include "logbook/RegionalDateTime.h"

#include <QDate>
#include <QSortFilterProxyModel>

#include <vector>

namespace quendra::logbook {

class TLogFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // table is borrowed and outlives the filter.
    explicit TLogFilter(TLogTable& table, QObject* parent = nullptr);

    // Part of a callsign, any case; empty: every callsign.
    void SetSearch(const QString& text);
    // A band as the log names it ("20 M"), a mode (a submode counts for its mode); empty: all.
    void SetBand(const QString& band);
    void SetMode(const QString& mode);
    // QSOs from first to last, both included; an invalid date leaves that end open.
    void SetDates(const QDate& first, const QDate& last);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void Changed();

    TLogTable& FTable;
    QString FSearch;
    QString FBand;
    QString FMode;
    QDate FFirst;
    QDate FLast;
    TDateTimeReader FRead;
    // Sort keys of the column being sorted, by table row, made once per sort.
    std::vector<double> FKeys;
};

} // namespace quendra::logbook
