#include "logbook/Dok.h"

#include "logbook/AdifFields.h"
#include "logbook/BandTable.h"
#include "logbook/CsvFile.h"
#include "logbook/RegionalDateTime.h"

#include <algorithm>

namespace quendra::logbook {

namespace {

bool IsLetter(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A sortable moment of a row; rows without a readable one sort first.
qint64 Moment(const TLogRow& row, const TDateTimeReader& read)
{
    try {
        const QDate date = read.Date(FieldOf(row, TLogField::QSODate));
        qint64 seconds = date.toJulianDay() * 86400;
        try {
            seconds += read.Time(FieldOf(row, TLogField::TimeOn)).msecsSinceStartOfDay() / 1000;
        } catch (const EConvertError&) {
        }
        return seconds;
    } catch (const EConvertError&) {
        return -1;
    }
}

bool Confirmed(const TLogRow& row)
{
    const auto yes = [](const QString& status) {
        const QString s = status.trimmed().toUpper();
        return s == u"Y" || s == u"V";
    };
    if (yes(FieldOf(row, TLogField::QSLRcvd)))
        return true;
    for (const char* field : {"LOTW_QSL_RCVD", "EQSL_QSL_RCVD", "DCL_QSL_RCVD"})
        if (yes(FurtherField(row, QString::fromLatin1(field))))
            return true;
    return false;
}

int BandRank(const QString& band)
{
    int rank = 0;
    for (const TBand& entry : BandTable) {
        if (band == QLatin1StringView(entry.Name))
            return rank;
        ++rank;
    }
    return rank;
}

} // namespace

QString NormalDok(const QString& text)
{
    return text.trimmed().toUpper();
}

QString DokHint(const QString& text)
{
    const QString dok = NormalDok(text);
    if (dok.size() != 3 || !IsLetter(dok[0]))
        return {};
    QString fixed = dok;
    bool slipped = false;
    for (int i = 1; i < 3; ++i) {
        if (dok[i] == u'O') {
            fixed[i] = u'0';
            slipped = true;
        } else if (!IsDigit(dok[i])) {
            return {};
        }
    }
    if (!slipped)
        return {};
    return QStringLiteral("DOK %1: ein O, wo eine Null stehen sollte? Gemeint ist wohl %2.")
        .arg(dok, fixed);
}

std::optional<TKnownStation> KnownStation(const std::vector<TLogRow>& log, const QString& callsign)
{
    const QString call = callsign.trimmed().toUpper();
    if (call.isEmpty())
        return std::nullopt;
    // The reader's forms are made only once a row of the call is there: this runs at every key.
    std::optional<TDateTimeReader> read;
    struct TBest
    {
        qint64 Moment = -2;
        QString Value;
    };
    TBest name, qth, locator, dok;
    bool found = false;
    for (const TLogRow& row : log) {
        const QString& rowCall = FieldOf(row, TLogField::CallSign);
        if (rowCall.size() != call.size() || rowCall.compare(call, Qt::CaseInsensitive) != 0)
            continue;
        found = true;
        if (!read)
            read.emplace();
        const qint64 moment = Moment(row, *read);
        for (auto [best, field] : {std::pair{&name, TLogField::Name}, {&qth, TLogField::QTH},
                                   {&locator, TLogField::GridLocator}, {&dok, TLogField::DOK}}) {
            const QString& value = FieldOf(row, field);
            if (!value.isEmpty() && moment >= best->Moment) {
                best->Moment = moment;
                best->Value = value;
            }
        }
    }
    if (!found)
        return std::nullopt;
    return TKnownStation{name.Value, qth.Value, locator.Value, dok.Value};
}

TDokOverview MakeDokOverview(const std::vector<TLogRow>& log)
{
    TDokOverview overview;
    QStringList bands;
    for (const TLogRow& row : log) {
        const QString dok = NormalDok(FieldOf(row, TLogField::DOK));
        if (dok.isEmpty())
            continue;
        const QString band = FieldOf(row, TLogField::Band).trimmed();
        const QString call = FieldOf(row, TLogField::CallSign).trimmed().toUpper();
        TDokCell& cell = overview.Doks[dok][band];
        if (!cell.Worked.contains(call))
            cell.Worked << call;
        if (Confirmed(row) && !cell.Confirmed.contains(call))
            cell.Confirmed << call;
        if (!bands.contains(band))
            bands << band;
    }
    std::sort(bands.begin(), bands.end(), [](const QString& a, const QString& b) {
        const int ra = BandRank(a);
        const int rb = BandRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    for (auto& [dok, byBand] : overview.Doks)
        for (auto& [band, cell] : byBand) {
            cell.Worked.sort();
            cell.Confirmed.sort();
        }
    overview.Bands = bands;
    return overview;
}

QByteArray DokOverviewCsv(const TDokOverview& overview)
{
    QString text;
    const QStringList header = {QStringLiteral("DOK"),         QStringLiteral("Band"),
                                QStringLiteral("gearbeitet"),  QStringLiteral("bestätigt"),
                                QStringLiteral("Rufzeichen"), QStringLiteral("bestätigt von")};
    AppendCsvRecord(text, header.constData(), header.size());
    for (const auto& [dok, byBand] : overview.Doks)
        for (const QString& band : overview.Bands) {
            const auto it = byBand.find(band);
            if (it == byBand.end())
                continue;
            const QStringList line = {dok,
                                      band,
                                      QString::number(it->second.Worked.size()),
                                      QString::number(it->second.Confirmed.size()),
                                      it->second.Worked.join(u' '),
                                      it->second.Confirmed.join(u' ')};
            AppendCsvRecord(text, line.constData(), line.size());
        }
    return "\xEF\xBB\xBF" + text.toUtf8();
}

} // namespace quendra::logbook
