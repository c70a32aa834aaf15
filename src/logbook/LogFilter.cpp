#include "logbook/LogFilter.h"

#include "logbook/AdifTerms.h"
#include "logbook/RegionalDateTime.h"

#include <limits>

namespace quendra::logbook {

namespace {

bool NumericColumn(TLogField field)
{
    return field == TLogField::Freq || field == TLogField::CQZ || field == TLogField::ITUZ ||
           field == TLogField::DXCC || field == TLogField::TxPwr;
}

bool MomentColumn(TLogField field)
{
    return field == TLogField::QSODate || field == TLogField::TimeOn ||
           field == TLogField::TimeOff;
}

// search is in capitals. Callsigns are short and mostly in capitals too: a plain loop beats
// the general search, and small letters are compared as capitals (other letters by Qt).
bool ContainsSearch(const QString& call, const QString& search)
{
    const qsizetype n = call.size();
    const qsizetype m = search.size();
    if (m > n)
        return false;
    const auto* h = reinterpret_cast<const char16_t*>(call.constData());
    const auto* s = reinterpret_cast<const char16_t*>(search.constData());
    const auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
    };
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype k = 0;
        while (k < m && upper(h[i + k]) == s[k])
            ++k;
        if (k == m)
            return true;
    }
    for (qsizetype i = 0; i < n; ++i)
        if (h[i] >= 0x80)
            return call.contains(search, Qt::CaseInsensitive);
    return false;
}

} // namespace

TLogFilter::TLogFilter(TLogTable& table, QObject* parent)
    : QSortFilterProxyModel(parent), FTable(table)
{
    setSourceModel(&table);
    // Sorted once when asked: a LOG then stands where the table puts it until the next sort.
    setDynamicSortFilter(false);
}

void TLogFilter::Changed()
{
    invalidateFilter();
}

void TLogFilter::SetSearch(const QString& text)
{
    const QString search = text.trimmed().toUpper();
    if (search == FSearch)
        return;
    FSearch = search;
    Changed();
}

void TLogFilter::SetBand(const QString& band)
{
    if (band.trimmed() == FBand)
        return;
    FBand = band.trimmed();
    Changed();
}

void TLogFilter::SetMode(const QString& mode)
{
    if (mode.trimmed() == FMode)
        return;
    FMode = mode.trimmed();
    Changed();
}

void TLogFilter::SetDates(const QDate& first, const QDate& last)
{
    if (first == FFirst && last == FLast)
        return;
    FFirst = first;
    FLast = last;
    FRead = TDateTimeReader();
    Changed();
}

bool TLogFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (sourceRow >= FTable.rowCount())
        return false;
    const TLogRow& row = FTable.ShownRow(sourceRow);
    if (!FSearch.isEmpty() && !ContainsSearch(FieldOf(row, TLogField::CallSign), FSearch))
        return false;
    if (!FBand.isEmpty() && FieldOf(row, TLogField::Band).trimmed() != FBand)
        return false;
    if (!FMode.isEmpty() && !SameMode(FieldOf(row, TLogField::Mode), FMode))
        return false;
    if (FFirst.isValid() || FLast.isValid()) {
        try {
            const QDate date = FRead.Date(FieldOf(row, TLogField::QSODate));
            if ((FFirst.isValid() && date < FFirst) || (FLast.isValid() && date > FLast))
                return false;
        } catch (const EConvertError&) {
            return false;
        }
    }
    return true;
}

void TLogFilter::sort(int column, Qt::SortOrder order)
{
    FKeys.clear();
    if (column >= 0 && column < kLogFieldCount) {
        const auto field = static_cast<TLogField>(column);
        if (NumericColumn(field) || MomentColumn(field)) {
            const TDateTimeReader read;
            const int rows = FTable.rowCount();
            FKeys.resize(static_cast<std::size_t>(rows));
            for (int r = 0; r < rows; ++r) {
                const TLogRow& row = FTable.ShownRow(r);
                double key = -std::numeric_limits<double>::infinity();
                if (NumericColumn(field)) {
                    if (const std::optional<double> n = ReadFrequency(FieldOf(row, field)))
                        key = *n;
                } else {
                    // The date sorts with its start; the times by themselves.
                    try {
                        if (field == TLogField::QSODate)
                            key = double(read.Date(FieldOf(row, field)).toJulianDay()) * 86400 +
                                  read.Time(FieldOf(row, TLogField::TimeOn))
                                          .msecsSinceStartOfDay() /
                                      1000;
                        else
                            key = read.Time(FieldOf(row, field)).msecsSinceStartOfDay();
                    } catch (const EConvertError&) {
                        if (field == TLogField::QSODate) {
                            try {
                                key = double(read.Date(FieldOf(row, field)).toJulianDay()) * 86400;
                            } catch (const EConvertError&) {
                            }
                        }
                    }
                }
                FKeys[static_cast<std::size_t>(r)] = key;
            }
        }
    }
    QSortFilterProxyModel::sort(column, order);
}

bool TLogFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const std::size_t l = static_cast<std::size_t>(left.row());
    const std::size_t r = static_cast<std::size_t>(right.row());
    if (!FKeys.empty() && l < FKeys.size() && r < FKeys.size())
        return FKeys[l] < FKeys[r];
    const QString& a = FTable.ShownRow(left.row())[left.column()];
    const QString& b = FTable.ShownRow(right.row())[right.column()];
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

} // namespace quendra::logbook
