#include "logbook/CountryFill.h"

#include <QStringList>

namespace quendra::logbook {

namespace {

constexpr TLogField kCountryFields[] = {TLogField::CQZ, TLogField::ITUZ, TLogField::DXCC};

bool IsBlank(const QString& value)
{
    return value.trimmed().isEmpty();
}

} // namespace

bool HasEmptyCountryField(const TLogRow& row)
{
    for (const TLogField field : kCountryFields)
        if (IsBlank(FieldOf(row, field)))
            return true;
    return false;
}

bool FillCountryFields(TLogRow& row, const TCallInfo& info)
{
    bool filled = false;
    const auto fill = [&](TLogField field, const QString& value) {
        QString& cell = row[static_cast<int>(field)];
        if (IsBlank(cell) && !value.isEmpty()) {
            cell = value.left(kLogFieldSize);
            filled = true;
        }
    };
    fill(TLogField::CQZ, info.Cqz);
    fill(TLogField::ITUZ, info.Ituz);
    fill(TLogField::DXCC, info.Dxcc);
    return filled;
}

TCountryFillPlan PlanCountryFill(const std::vector<TLogRow>& rows, const TCallInfoSource& source)
{
    TCountryFillPlan plan;
    plan.Rows = rows;
    for (TLogRow& row : plan.Rows) {
        if (!HasEmptyCountryField(row)) {
            ++plan.Complete;
            continue;
        }
        const std::optional<TCallInfo> info =
            source ? source(FieldOf(row, TLogField::CallSign), FieldOf(row, TLogField::Band),
                            FieldOf(row, TLogField::Mode))
                   : std::nullopt;
        if (!info) {
            ++plan.Unknown;
            continue;
        }
        if (FillCountryFields(row, *info))
            ++plan.Filled;
    }
    return plan;
}

QString CountryFillSummary(const TCountryFillPlan& plan)
{
    QStringList lines;
    lines << QStringLiteral("QSOs im Logbuch: %1").arg(plan.Rows.size());
    lines << QStringLiteral("CQZ, ITUZ oder DXCC werden ergänzt: %1").arg(plan.Filled);
    if (plan.Unknown > 0)
        lines
            << QStringLiteral("Rufzeichen ohne bekanntes Land, bleiben leer: %1").arg(plan.Unknown);
    lines << QStringLiteral("Schon vollständig, bleiben unverändert: %1").arg(plan.Complete);
    return lines.join(u'\n');
}

} // namespace quendra::logbook
