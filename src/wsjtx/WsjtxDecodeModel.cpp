/*
 * Keeps the decodes of the last periods as a table, newest on top, bounded both by kPeriods
 * distinct times and by kRowLimit rows. Add formats the texts once, so that data merely hands them
 * out at each paint, and then lets Trim cut the old end. FPeriods holds the distinct decode times
 * in order of arrival, and the cut works only while it matches the order of FRows, so RemoveClient
 * rebuilds it. Restatus changes ratings in place without moving rows.
 */
#include "wsjtx/WsjtxDecodeModel.h"

#include <QFont>
#include <QLocale>

#include <algorithm>

namespace quendra::wsjtx {

QString DecodeTimeText(std::uint32_t Ms)
{
    // Milliseconds since midnight; a whole day or more is no time of day and gives an empty text.
    // 45296000 becomes 45296 s and "123456".
    if (Ms >= 86400000u)
        return {};
    const std::uint32_t s = Ms / 1000;
    return QStringLiteral("%1%2%3")
        .arg(s / 3600, 2, 10, QChar(u'0'))
        .arg(s / 60 % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

TDecodeModel::TDecodeModel(QObject* Parent) : QAbstractTableModel(Parent)
{
    FBold.setBold(true);
}

void TDecodeModel::Add(std::vector<TDecodeRow> Rows)
{
    // An empty batch would announce the rows 0 to -1, which Qt does not allow.
    if (Rows.empty())
        return;
    // Only the newest rows of a huge batch could stay anyway.
    if (Rows.size() > kRowLimit)
        Rows.erase(Rows.begin(), Rows.end() - std::ptrdiff_t(kRowLimit));
    // Decodes of one period share their time, so it is entered once, even when several instances
    // report it.
    for (const TDecodeRow& row : Rows) {
        const std::uint32_t time = row.Decode.Key.Time;
        if (std::find(FPeriods.begin(), FPeriods.end(), time) == FPeriods.end())
            FPeriods.push_back(time);
    }
    const QLocale locale;
    // Announced as rows 0 to n-1. Pushing each to the front turns the batch round: A, B, C arrive
    // and stand as C, B, A.
    beginInsertRows({}, 0, int(Rows.size()) - 1);
    for (TDecodeRow& row : Rows) {
        row.TimeText = DecodeTimeText(row.Decode.Key.Time);
        row.DtText = locale.toString(row.Decode.Key.DeltaTime, 'f', 1);
        row.SnrText = QString::number(row.Decode.Key.Snr);
        row.FreqText = QString::number(row.Decode.Key.DeltaFrequency);
        FRows.push_front(std::move(row));
    }
    endInsertRows();
    Trim();
}

void TDecodeModel::Trim()
{
    while (FPeriods.size() > kPeriods)
        FPeriods.pop_front();
    // Rows are newest first: the first row of a period no longer kept, or beyond the limit,
    // and every row after it, go.
    std::size_t keep = std::min(FRows.size(), kRowLimit);
    // With rows C, B, A and only A's period dropped, keep becomes 2 and A goes with all below it.
    for (std::size_t i = 0; i < keep; ++i)
        if (std::find(FPeriods.begin(), FPeriods.end(), FRows[i].Decode.Key.Time) ==
            FPeriods.end()) {
            keep = i;
            break;
        }
    // Nothing to cut; the range announced below would end before it begins.
    if (keep == FRows.size())
        return;
    beginRemoveRows({}, int(keep), int(FRows.size()) - 1);
    FRows.erase(FRows.begin() + std::ptrdiff_t(keep), FRows.end());
    endRemoveRows();
}

void TDecodeModel::RemoveClient(const QString& Client)
{
    // A reset costs attached views their selection, so it is spared when the client has no rows.
    if (std::none_of(FRows.begin(), FRows.end(),
                     [&](const TDecodeRow& row) { return row.Client == Client; }))
        return;
    // Rows of several instances lie mixed, so a reset takes the place of many separate removals.
    beginResetModel();
    std::erase_if(FRows, [&](const TDecodeRow& row) { return row.Client == Client; });
    FPeriods.clear();
    // From the oldest row up, which restores the order of arrival; the other way round Trim would
    // drop the newest period first. Periods only the removed client had no longer take up a place.
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
        if (std::find(FPeriods.begin(), FPeriods.end(), it->Decode.Key.Time) == FPeriods.end())
            FPeriods.push_back(it->Decode.Key.Time);
    endResetModel();
}

void TDecodeModel::Restatus(const std::function<TWorkedStatus(const TDecodeRow&)>& Status)
{
    if (FRows.empty())
        return;
    for (TDecodeRow& row : FRows)
        row.Status = Status(row);
    // All columns, since the status also sets the background of a whole CQ row.
    emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, dcCount - 1));
}

int TDecodeModel::rowCount(const QModelIndex& Parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TDecodeModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : dcCount;
}

QVariant TDecodeModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(FRows.size()))
        return {};
    const TDecodeRow& row = FRows[std::size_t(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
        switch (Index.column()) {
        case dcTime:
            return row.TimeText;
        case dcSnr:
            return row.SnrText;
        case dcDt:
            return row.DtText;
        case dcFreq:
            return row.FreqText;
        case dcMessage:
            return row.Decode.Key.Message;
        case dcStatus:
            // Without a caller there is nobody to rate, so the cell stays blank.
            return row.Text.Caller.isEmpty() ? QString() : WorkedStatusText(row.Status);
        }
        return {};
    case Qt::TextAlignmentRole:
        if (Index.column() == dcSnr || Index.column() == dcDt || Index.column() == dcFreq)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        // Only CQ rows are coloured, the ones TWsjtxController::Reply can answer.
        if (row.Text.Cq && row.Status != TWorkedStatus::wsUnknown)
            return WorkedStatusColour(row.Status).lighter(150);
        if (row.Text.Cq)
            return QColor(200, 240, 200); // a CQ whose status nobody knows
        return {};
    case Qt::FontRole:
        return row.Text.Cq ? QVariant(FBold) : QVariant();
    case Qt::ToolTipRole:
        if (row.Text.Cq)
            return QStringLiteral("Doppelklick: %1 in WSJT-X anrufen").arg(row.Text.Caller);
        return {};
    }
    return {};
}

QVariant TDecodeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Rows get no header text, not even a number.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case dcTime:
        return QStringLiteral("UTC");
    case dcSnr:
        return QStringLiteral("dB");
    case dcDt:
        return QStringLiteral("DT");
    case dcFreq:
        return QStringLiteral("Freq");
    case dcMessage:
        return QStringLiteral("Nachricht");
    case dcStatus:
        return QStringLiteral("Status");
    }
    return {};
}

} // namespace quendra::wsjtx
